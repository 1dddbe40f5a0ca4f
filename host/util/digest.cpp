/*
 * Computes SHA-256 through OpenSSL's EVP interface and writes it as prefixed lowercase hex. Both
 * public functions feed a local hasher and finish it once, the text in one piece and the file in
 * chunks, so equal bytes give equal digests either way.
 */
#include "host/util/digest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace host {

namespace {

// Use one object per digest: finish() closes the context, and nothing may be added afterwards.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    void add(const void* data, std::size_t size) { EVP_DigestUpdate(context_.get(), data, size); }
    std::string finish() {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), sum, &length);
        static constexpr char hex[] = "0123456789abcdef";
        std::string text = "sha256:";
        for (unsigned int i = 0; i < length; ++i) {
            // High half of the byte first, so 0x4f becomes "4f".
            text += hex[sum[i] >> 4];
            text += hex[sum[i] & 15];
        }
        return text;
    }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

}  // namespace

std::string sha256Digest(std::string_view bytes) {
    Sha256 h;
    h.add(bytes.data(), bytes.size());
    return h.finish();
}

std::string sha256DigestOfFile(const std::filesystem::path& file) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    if (!in) throw std::runtime_error(file.string() + ": cannot read it (" + std::strerror(errno) + ")");
    Sha256 h;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) h.add(buffer, n);
    // fread returns 0 both at the end of the file and on an error; without this test a partly read
    // file would get a digest.
    if (std::ferror(in.get())) throw std::runtime_error(file.string() + ": cannot read it (" + std::strerror(errno) + ")");
    return h.finish();
}

}  // namespace host
