/*
 * Turns GDAL's metadata XML into a list of items and back by plain text search, without an XML
 * parser. Reading goes from one Item tag to the next, takes name, role and sample from inside the
 * tag, and the value from the text up to the closing tag. Writing puts out one line per item in
 * the same shape. Entities are decoded on the way in and encoded on the way out.
 */
#include "host/geo/gdal_metadata.h"

#include <cstdlib>

namespace host::geo::detail {

namespace {

// One pass from left to right, so that decoded text is not decoded again: "&amp;lt;" gives "&lt;",
// not "<". An ampersand that starts none of the five entities is copied as it stands.
std::string decoded(const std::string& s) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&')
            for (const auto& [text, c] : entities) {
                const std::string t(text);
                if (s.compare(i, t.size(), t) == 0) {
                    out += c;
                    i += t.size();
                    replaced = true;
                    break;
                }
            }
        if (!replaced) out += s[i++];
    }
    return out;
}

// The apostrophe stays bare, as attribute values are written between double quotes.
std::string encoded(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The value of attribute `name` in the tag text `tag`, empty when absent.
std::string attribute(const std::string& tag, const std::string& name) {
    const std::string key = name + "=\"";
    for (std::size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
        // The key must follow white space, or a search for name would also match the end of an
        // attribute such as filename.
        if (at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n') continue;
        const std::size_t begin = at + key.size(), end = tag.find('"', begin);
        if (end == std::string::npos) return "";
        return decoded(tag.substr(begin, end - begin));
    }
    return "";
}

}  // namespace

std::vector<MetadataItem> parseGdalMetadata(const std::string& xml) {
    std::vector<MetadataItem> items;
    for (std::size_t at = xml.find("<Item"); at != std::string::npos; at = xml.find("<Item", at + 5)) {
        const std::size_t close = xml.find('>', at);
        if (close == std::string::npos) break;
        const std::string tag = xml.substr(at, close - at);
        MetadataItem item;
        item.name = attribute(tag, "name");
        item.role = attribute(tag, "role");
        const std::string sample = attribute(tag, "sample");
        item.sample = sample.empty() ? -1 : std::atoi(sample.c_str());
        // A self-closed item has no text; a search for its closing tag would find that of a later
        // item and take in everything between.
        if (tag.back() == '/') {
            items.push_back(item);
            continue;
        }
        const std::size_t end = xml.find("</Item>", close);
        if (end == std::string::npos || item.name.empty()) continue;
        item.value = decoded(xml.substr(close + 1, end - close - 1));
        items.push_back(item);
    }
    return items;
}

std::string gdalMetadataXml(const std::vector<MetadataItem>& items) {
    std::string xml = "<GDALMetadata>\n";
    for (const MetadataItem& item : items) {
        xml.append("  <Item name=\"").append(encoded(item.name)).append("\"");
        // A negative sample is not written, which parseGdalMetadata reads back as -1.
        if (item.sample >= 0) xml.append(" sample=\"").append(std::to_string(item.sample)).append("\"");
        if (!item.role.empty()) xml.append(" role=\"").append(encoded(item.role)).append("\"");
        xml.append(">").append(encoded(item.value)).append("</Item>\n");
    }
    return xml + "</GDALMetadata>\n";
}

}  // namespace host::geo::detail
