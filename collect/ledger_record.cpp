#include "collect/ledger_record.h"

#include <charconv>
#include <cstdio>

#include "platform/portable/calendar.h"
#include "platform/strings.h"

namespace {

void AppendText(std::string& out, const WString& text) {
    out += '"';
    const std::string utf8 = platform::Utf8FromWide(text);
    // Bytes that are not UTF-8 came from lone surrogates: written as those.
    const WString back = platform::WideFromUtf8(utf8);
    for (size_t i = 0; i < back.size(); ++i) {
        const std::uint32_t unit = back[i];
        char escape[8];
        if (unit == '"' || unit == '\\') {
            out += '\\';
            out += char(unit);
        } else if (unit < 0x20 || unit == 0x7f || (unit >= 0xdc80 && unit <= 0xdcff)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(unit));
            out += escape;
        } else {
            const bool pair = unit >= 0xd800 && unit < 0xdc00 && i + 1 < back.size();
            out += platform::Utf8FromWide(back.substr(i, pair ? 2 : 1));
            if (pair) ++i;
        }
    }
    out += '"';
}

void AppendField(std::string& out, const char* name) {
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":";
}

// A flat JSON object of strings, numbers and nulls, read field by field.
class FlatObject {
public:
    explicit FlatObject(std::string_view text) : text_(text) {}

    // The next field's name and value; false at the end or on a fault.
    bool Next(std::string* name, WString* value, bool* isNull) {
        Skip();
        if (at_ >= text_.size()) return false;
        if (first_) {
            if (text_[at_] != '{') return Broken();
            ++at_;
            first_ = false;
            Skip();
            if (Peek('}')) return End();
        } else {
            if (Peek('}')) return End();
            if (!Peek(',')) return Broken();
            ++at_;
            Skip();
        }
        WString wideName;
        if (!String(&wideName)) return Broken();
        *name = platform::Utf8FromWide(wideName);
        Skip();
        if (!Peek(':')) return Broken();
        ++at_;
        Skip();
        *isNull = false;
        if (Peek('"')) return String(value) || Broken();
        if (text_.substr(at_, 4) == "null") {
            at_ += 4;
            *isNull = true;
            value->clear();
            return true;
        }
        const size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
        if (at_ == start) return Broken();
        *value = platform::WideFromUtf8(text_.substr(start, at_ - start));
        return true;
    }
    bool Whole() const { return ended_ && !broken_; }

private:
    bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
    void Skip() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    bool End() {
        ++at_;
        Skip();
        ended_ = at_ == text_.size();
        broken_ = !ended_;
        return false;
    }
    bool Broken() {
        broken_ = true;
        return false;
    }
    bool Hex(std::uint32_t* unit) {
        if (at_ + 4 > text_.size()) return false;
        auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, *unit, 16);
        if (error != std::errc() || end != text_.data() + at_ + 4) return false;
        at_ += 4;
        return true;
    }
    bool String(WString* value) {
        value->clear();
        if (!Peek('"')) return false;
        ++at_;
        std::string run;  // raw UTF-8 between escapes
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] != '\\') {
                run += text_[at_++];
                continue;
            }
            *value += platform::WideFromUtf8(run);
            run.clear();
            if (++at_ >= text_.size()) return false;
            const char c = text_[at_++];
            std::uint32_t unit = 0;
            switch (c) {
            case '"': case '\\': case '/': *value += WCHAR(c); break;
            case 'n': *value += WCHAR('\n'); break;
            case 'r': *value += WCHAR('\r'); break;
            case 't': *value += WCHAR('\t'); break;
            case 'b': *value += WCHAR('\b'); break;
            case 'f': *value += WCHAR('\f'); break;
            case 'u':
                if (!Hex(&unit)) return false;
                *value += WCHAR(unit);
                break;
            default: return false;
            }
        }
        if (!Peek('"')) return false;
        ++at_;
        *value += platform::WideFromUtf8(run);
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
    bool first_ = true, ended_ = false, broken_ = false;
};

bool Number(const WString& text, std::uint64_t* value) {
    const std::string digits = platform::Utf8FromWide(text);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string FormatLedgerTime(std::uint64_t ticks) {
    std::int64_t seconds;
    long nanoseconds;
    platform::UnixTimeFromTicks(ticks, &seconds, &nanoseconds);
    std::int64_t days = seconds / platform::kSecondsPerDay;
    std::int64_t rest = seconds % platform::kSecondsPerDay;
    if (rest < 0) {
        rest += platform::kSecondsPerDay;
        --days;
    }
    std::int64_t year;
    unsigned month, day;
    platform::CivilFromDays(days, &year, &month, &day);
    char text[48];
    int length = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d",
                               static_cast<long long>(year), month, day, int(rest / 3600),
                               int(rest / 60 % 60), int(rest % 60));
    std::string out(text, size_t(length));
    if (const std::uint64_t fraction = ticks % platform::kTicksPerSecond; fraction != 0) {
        std::snprintf(text, sizeof text, ".%07llu", static_cast<unsigned long long>(fraction));
        std::string digits(text);
        while (digits.back() == '0') digits.pop_back();
        out += digits;
    }
    return out + "Z";
}

bool ParseLedgerTime(std::string_view text, std::uint64_t* ticks) {
    int year, month, day, hour, minute, second, used = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour,
                    &minute, &second, &used) != 6 ||
        used != 19 || !platform::IsValidDate(year, month, day) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    std::string_view rest = text.substr(19);
    std::uint64_t fraction = 0;
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        std::uint64_t scale = platform::kTicksPerSecond;
        size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
            if (digits >= 7) return false;
            scale /= 10;
            fraction += std::uint64_t(rest[digits] - '0') * scale;
            ++digits;
        }
        if (digits == 0) return false;
        rest.remove_prefix(digits);
    }
    if (rest != "Z") return false;
    const std::int64_t seconds = platform::DaysFromCivil(year, unsigned(month), unsigned(day)) *
                                     platform::kSecondsPerDay +
                                 hour * 3600 + minute * 60 + second;
    *ticks = platform::TicksFromUnixTime(seconds, 0) + fraction;
    return true;
}

std::string FormatLedgerLine(const LedgerRecord& record) {
    std::string out = "{";
    AppendField(out, "event");
    out += record.event == LedgerRecord::Event::Placed ? "\"placed\"" : "\"removed\"";
    AppendField(out, "host");
    AppendText(out, record.host);
    AppendField(out, "remote");
    AppendText(out, record.remote);
    AppendField(out, "size");
    out += std::to_string(record.size);
    AppendField(out, "time");
    out += '"' + FormatLedgerTime(record.time) + '"';
    AppendField(out, "local");
    AppendText(out, record.local);
    for (auto [name, value] : {std::pair{"hash", &record.hash}, {"algorithm", &record.algorithm}}) {
        AppendField(out, name);
        if (value->empty())
            out += "null";
        else
            AppendText(out, *value);
    }
    AppendField(out, "at");
    out += '"' + FormatLedgerTime(record.at) + '"';
    return out + "}";
}

bool ParseLedgerLine(std::string_view line, LedgerRecord* record) {
    *record = LedgerRecord();
    FlatObject object(line);
    std::string name;
    WString value;
    bool isNull;
    unsigned seen = 0;  // the fields a record cannot go without
    while (object.Next(&name, &value, &isNull)) {
        if (name == "event") {
            if (value == WS("removed")) record->event = LedgerRecord::Event::Removed;
            else if (value != WS("placed")) return false;
            seen |= 1;
        } else if (name == "host") {
            record->host = value;
            seen |= 2;
        } else if (name == "remote") {
            record->remote = value;
            seen |= 4;
        } else if (name == "size") {
            if (!Number(value, &record->size)) return false;
            seen |= 8;
        } else if (name == "time") {
            if (!ParseLedgerTime(platform::Utf8FromWide(value), &record->time)) return false;
            seen |= 16;
        } else if (name == "local") {
            record->local = value;
        } else if (name == "hash") {
            record->hash = value;
        } else if (name == "algorithm") {
            record->algorithm = value;
        } else if (name == "at") {
            if (!ParseLedgerTime(platform::Utf8FromWide(value), &record->at)) return false;
        }
    }
    return object.Whole() && seen == 31;
}
