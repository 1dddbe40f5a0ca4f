/*
 * Opens TIFF files so that libtiff knows GDAL's two private tags and reports errors into a string
 * of the caller's. openTiff registers the tags before it opens, as libtiff calls the extender
 * while it sets up a file.
 */
#include "host/geo/geotiff_tags.h"

#include <xtiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace host::geo::detail {

namespace {

TIFFExtendProc previousExtender = nullptr;

void extend(TIFF* tif) {
    // The last 0 means that no count is passed, so TIFFGetField fills in just a char pointer.
    static const TIFFFieldInfo fields[] = {
        {gdalMetadataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
        {gdalNodataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
    };
    TIFFMergeFieldInfo(tif, fields, sizeof(fields) / sizeof(fields[0]));
    if (previousExtender) previousExtender(tif);
}

// Returning 1 tells libtiff that the message is dealt with, which keeps its global handlers
// silent. Several messages are joined with "; ".
int collect(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& errors = *static_cast<std::string*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (!errors.empty()) errors += "; ";
    errors += (module ? std::string(module) + ": " : std::string()) + text;
    return 1;
}

int ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

void registerGeoTiffTags() {
    static std::once_flag once;
    // A second run would get extend itself back as the previous extender, and it would then call
    // itself without end.
    std::call_once(once, [] {
        XTIFFInitialize();
        previousExtender = TIFFSetTagExtender(extend);
    });
}

TIFF* openTiff(const std::string& file, const char* mode, std::string& errors) {
    registerGeoTiffTags();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // The handler keeps the address of errors, so the string must outlive the returned handle.
    TIFFOpenOptionsSetErrorHandlerExtR(options, collect, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignore, nullptr);
    TIFF* tif = TIFFOpenExt(file.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

}  // namespace host::geo::detail
