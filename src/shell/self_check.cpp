// The self-check reads the program's own file, hashes all of it but the
// trailer the build appended, and compares the result with the trailer.
#include "shell/self_check.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/dos/dos.h"
#include "receive/hex_text.h"

namespace tarnwick::shell {

namespace {

// Hashes the program's own executable and ends the process when the result differs from the value
// stored at the end of the file. self_check_problem splits the file at its size less the fixed
// trailer length, looks for the marker, has digest_of hash the part in front and compares the
// trailer with the one expected_trailer builds. It hands self_check a reason, or an empty string
// for a pass. The two deleters release the stream and the hash context on every return path.
struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 of the first `length` bytes of the stream, as lower-case hex.
std::string digest_of(std::FILE* stream, long length) {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
    std::vector<unsigned char> buffer(1 << 16);
    long left = length;
    while (left > 0) {
        const std::size_t want =
            std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(left));
        // The length came from the file's size, so a short read is a failure; the empty result
        // tells the caller so.
        if (std::fread(buffer.data(), 1, want, stream) != want) return {};
        EVP_DigestUpdate(context.get(), buffer.data(), want);
        left -= static_cast<long>(want);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digest_length) != 1) return {};
    return receive::hex_of({reinterpret_cast<const char*>(digest), digest_length});
}

std::string expected_trailer(const std::string& digest) {
    return "\n" + std::string(SELF_CHECK_MARKER) + digest + "\n";
}

}  // namespace

std::string self_check_problem(const std::string& path) {
    const File stream(std::fopen(path.c_str(), "rb"));
    if (!stream) return "cannot read the program file";
    if (std::fseek(stream.get(), 0, SEEK_END) != 0) return "cannot read the program file";
    const long size = std::ftell(stream.get());
    const long body = size - static_cast<long>(SELF_CHECK_TRAILER_BYTES);
    // The trailer takes 93 bytes (1 + 27 + 64 + 1), so a file of 1093 bytes has a body of 1000. A
    // failed ftell gives -1 and ends here too.
    if (body <= 0) return "the program file carries no check value";
    std::string trailer(SELF_CHECK_TRAILER_BYTES, '\0');
    if (std::fseek(stream.get(), body, SEEK_SET) != 0 ||
        std::fread(trailer.data(), 1, trailer.size(), stream.get()) != trailer.size()) {
        return "cannot read the program file";
    }
    // compare returns nonzero on a difference; testing the marker first tells a missing trailer
    // from a wrong digest.
    if (trailer.compare(0, 1 + SELF_CHECK_MARKER.size(), "\n" + std::string(SELF_CHECK_MARKER))) {
        return "the program file carries no check value";
    }
    // Reading the trailer left the stream at its end, and digest_of reads from wherever the stream
    // stands.
    std::rewind(stream.get());
    const std::string digest = digest_of(stream.get(), body);
    if (digest.empty()) return "cannot read the program file";
    if (expected_trailer(digest) != trailer)
        return "the program file does not match its check value";
    return {};
}

void self_check() {
    const std::string problem = self_check_problem(platform::dos::executable_path());
    if (problem.empty()) return;
    std::fprintf(stderr,
                 "Warning: Tarnwick failed its self-check (%s); the program may be damaged or "
                 "altered and will not run.\n",
                 problem.c_str());
    std::exit(1);
}

}  // namespace tarnwick::shell
