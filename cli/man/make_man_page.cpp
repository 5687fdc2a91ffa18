// Writes the manual page ftpman.1 from the text of `ftpman --help` and the
// sections only the page has (its template), so that the page says what the
// program says, option for option, with no copy to keep in step.
//   make_man_page TEMPLATE VERSION OUTPUT
//
// The help text is read by its layout: a line "Heading:" at the left margin
// opens a section (text after the colon is its first paragraph); an indented
// line with a term, two spaces and a description, or a term alone with its
// description indented below, is a tagged item; deeper indented lines that
// start with "ftpman " are examples; any other run of lines is a paragraph.
// Unheaded paragraphs after the synopsis describe the program.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/help.h"

namespace {

struct Line {
    int indent = 0;
    std::string text;  // without the indent
};

struct Section {
    std::string name;  // the page's heading: "OPTIONS", "EXIT STATUS", ...
    std::vector<std::vector<Line>> blocks;  // runs of lines between blank lines
};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The page's name for a heading of the help.
std::string SectionName(const std::string& heading) {
    if (heading == "Usage") return "SYNOPSIS";
    if (heading.rfind("Options", 0) == 0) return "OPTIONS";
    return Upper(heading);
}

std::vector<Section> ReadHelp(const std::string& help) {
    static const std::regex heading(R"(^([A-Z][a-z]+(?: [a-z]+){0,2}):(?: (.*))?$)");
    std::vector<Section> sections;
    std::vector<Line> block;
    auto endBlock = [&] {
        if (block.empty()) return;
        if (sections.empty()) sections.push_back({"DESCRIPTION", {}});
        sections.back().blocks.push_back(block);
        block.clear();
    };
    for (const std::string& raw : SplitLines(help)) {
        const std::size_t start = raw.find_first_not_of(' ');
        if (start == std::string::npos) {
            endBlock();
            continue;
        }
        std::smatch match;
        if (start == 0 && block.empty() && std::regex_match(raw, match, heading)) {
            sections.push_back({SectionName(match[1]), {}});
            // "Output: while a job runs" opens the section's first sentence.
            std::string first = match[2];
            if (!first.empty()) first[0] = char(std::toupper(static_cast<unsigned char>(first[0])));
            if (!first.empty()) block.push_back({0, first});
            continue;
        }
        if (start == 0 && block.empty() && !sections.empty() &&
            sections.back().name == "SYNOPSIS")
            sections.push_back({"DESCRIPTION", {}});
        block.push_back({int(start), raw.substr(start)});
    }
    endBlock();
    return sections;
}

// Text as troff sets it: backslashes and minus signs kept as typed, and no
// line taken for a request.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// Escaped text with the options and environment variables it names in bold.
std::string Marked(const std::string& text) {
    static const std::regex name(R"((^|[\s(\["])(--[a-z][a-z-]*|FTPMAN_[A-Z_]+))");
    std::string out;
    std::size_t done = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
        const std::size_t at = std::size_t(it->position(2));
        out += Escape(text.substr(done, at - done)) + "\\fB" + Escape(it->str(2)) + "\\fR";
        done = at + std::size_t(it->length(2));
    }
    return out + Escape(text.substr(done));
}

// A term in bold up to its first space, the rest (its arguments) as typed.
std::string Term(const std::string& term) {
    const std::size_t space = term.find(' ');
    if (space == std::string::npos) return "\\fB" + Escape(term) + "\\fR";
    return "\\fB" + Escape(term.substr(0, space)) + "\\fR" + Escape(term.substr(space));
}

// An example of an item, set off below its description.
void WriteExample(std::ostream& out, const std::string& command) {
    out << ".IP\n.nf\n" << Escape(command) << "\n.fi\n";
}

// "0 text; 1 text; ..." as one item per status, when the paragraph is that.
bool WriteStatusList(std::ostream& out, const std::string& paragraph) {
    static const std::regex status(R"(^(\d+) (.+)$)");
    std::string rest = paragraph;
    if (!rest.empty() && rest.back() == '.') rest.pop_back();
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const std::size_t to = rest.find("; ", from);
        parts.push_back(rest.substr(from, to - from));
        if (to == std::string::npos) break;
        from = to + 2;
    }
    std::vector<std::pair<std::string, std::string>> items;  // status, meaning
    for (const std::string& part : parts) {
        std::smatch match;
        if (!std::regex_match(part, match, status)) return false;
        items.push_back({match[1], match[2]});
    }
    for (const auto& [code, meaning] : items)
        out << ".TP\n.B " << code << "\n" << Marked(meaning) << "\n";
    return true;
}

void WriteBlock(std::ostream& out, const Section& section, const std::vector<Line>& block) {
    if (section.name == "SYNOPSIS") {
        out << ".nf\n";
        for (const Line& line : block) out << Escape(line.text) << "\n";
        out << ".fi\n";
        return;
    }
    std::string paragraph;  // the lines of a paragraph, joined
    auto endParagraph = [&] {
        if (paragraph.empty()) return;
        if (section.name != "EXIT STATUS" || !WriteStatusList(out, paragraph))
            out << ".PP\n" << Marked(paragraph) << "\n";
        paragraph.clear();
    };
    int itemIndent = -1;     // while in an item: its term's indent
    int describedAt = -1;    // and the column its description starts at
    for (std::size_t i = 0; i < block.size(); ++i) {
        const Line& line = block[i];
        if (itemIndent >= 0 && line.indent > itemIndent) {
            if (describedAt < 0) describedAt = line.indent;
            if (line.text.rfind("ftpman ", 0) == 0 && line.indent > describedAt)
                WriteExample(out, line.text);
            else
                out << Marked(line.text) << "\n";
            continue;
        }
        itemIndent = -1;
        const std::size_t gap = line.text.find("  ");
        const bool deeperNext = i + 1 < block.size() && block[i + 1].indent > line.indent;
        if (line.indent > 0 && (gap != std::string::npos || deeperNext)) {
            endParagraph();
            itemIndent = line.indent;
            describedAt = -1;
            out << ".TP\n" << Term(line.text.substr(0, gap)) << "\n";
            if (gap != std::string::npos) {
                const std::size_t text = line.text.find_first_not_of(' ', gap);
                describedAt = line.indent + int(text);
                out << Marked(line.text.substr(text)) << "\n";
            }
            continue;
        }
        paragraph += (paragraph.empty() ? "" : " ") + line.text;
    }
    endParagraph();
    if (itemIndent >= 0) out << ".PP\n";
}

// The template's sections by name, each with its troff text; "NAME" and the
// sections no help heading has stand before and after the help's.
struct Template {
    std::string head;  // before the first section: comments, .TH
    std::vector<std::pair<std::string, std::string>> sections;
};

Template ReadTemplate(const std::string& text, const std::string& version) {
    Template page;
    std::string* into = &page.head;
    for (std::string line : SplitLines(text)) {
        for (std::size_t at; (at = line.find("@VERSION@")) != std::string::npos;)
            line.replace(at, 9, version);
        if (line.rfind(".SH ", 0) == 0) {
            page.sections.push_back({line.substr(4), ""});
            into = &page.sections.back().second;
            continue;
        }
        *into += line + "\n";
    }
    return page;
}

std::string ManPage(const std::string& help, const Template& page) {
    const std::vector<Section> sections = ReadHelp(help);
    auto fromTemplate = [&](const std::string& name) -> const std::string* {
        for (const auto& [heading, body] : page.sections)
            if (heading == name) return &body;
        return nullptr;
    };
    auto inHelp = [&](const std::string& name) {
        for (const Section& section : sections)
            if (section.name == name) return true;
        return false;
    };
    std::ostringstream out;
    out << page.head;
    if (const std::string* name = fromTemplate("NAME")) out << ".SH NAME\n" << *name;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        // A heading that comes back (DESCRIPTION) goes on under the first one.
        bool first = true;
        for (std::size_t j = 0; j < i; ++j) first = first && sections[j].name != section.name;
        if (first) {
            out << ".SH " << section.name << "\n";
            if (const std::string* lead = fromTemplate(section.name)) out << *lead;
        }
        for (const std::vector<Line>& block : section.blocks) WriteBlock(out, section, block);
    }
    for (const auto& [heading, body] : page.sections)
        if (heading != "NAME" && !inHelp(heading)) out << ".SH " << heading << "\n" << body;
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_man_page TEMPLATE VERSION OUTPUT\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "make_man_page: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[3]);
    out << ManPage(cli::kHelpText, ReadTemplate(text.str(), argv[2]));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_man_page: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
