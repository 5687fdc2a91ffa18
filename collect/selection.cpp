/*
 * Selects extensions from a fixed table by the bits of a mask. JPG and JPEG have separate bits, as
 * do TIF and TIFF, so one spelling can be wanted without the other.
 */
#include "collect/selection.h"

#include <iterator>

namespace {

struct FileTypeBit {
    std::uint32_t bit;
    const WCHAR* extension;
};

// In bit order: the order of the extension list.
constexpr FileTypeBit kFileTypes[] = {
    {FileTypeBmp, WS("BMP")},  {FileTypePng, WS("PNG")},   {FileTypeJpg, WS("JPG")},
    {FileTypeJpeg, WS("JPEG")}, {FileTypeTif, WS("TIF")},  {FileTypeTiff, WS("TIFF")},
    {FileTypePdf, WS("PDF")},  {FileTypeXps, WS("XPS")},
};

}  // namespace

void BuildExtensionList(std::uint32_t fileTypeMask, ExtensionList& extensionList) {
    for (const FileTypeBit& type : kFileTypes) {
        // Without a known bit nothing is added.
        if (fileTypeMask & type.bit) extensionList.push_back(type.extension);
    }
}
