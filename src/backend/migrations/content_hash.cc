#include "backend/migrations/internal/content_hash.h"

#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <memory>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace dr::migrations::internal {
namespace {

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// SHA-256 cannot fail on a valid context; allocation failure is the only way out and aborts
// like any other out-of-memory condition.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), algorithm(), nullptr); }
  void Part(std::string_view part) {
    // The length in decimal and a colon, written without a formatting pass (hashes are taken
    // for every converted row).
    std::array<char, 24> prefix{};
    char* end = std::to_chars(prefix.data(), prefix.data() + prefix.size() - 1, part.size()).ptr;
    *end++ = ':';
    EVP_DigestUpdate(ctx_.get(), prefix.data(), static_cast<std::size_t>(end - prefix.data()));
    EVP_DigestUpdate(ctx_.get(), part.data(), part.size());
  }
  std::string Hex() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size);
    std::string out(size * 2, '0');
    for (unsigned int i = 0; i < size; ++i) {
      out[2 * i] = kDigits[digest[i] >> 4];
      out[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return out;
  }

 private:
  // Fetched once: looking the algorithm up for every hash was half the time of a short one.
  static const EVP_MD* algorithm() {
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return sha256;
  }

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx_;
};

}  // namespace

std::string migrationHash(std::span<const std::string> parts) {
  Sha256 hash;
  for (const std::string& part : parts) hash.Part(part);
  return hash.Hex();
}

std::string migrationHash(std::initializer_list<std::string_view> parts) {
  Sha256 hash;
  for (std::string_view part : parts) hash.Part(part);
  return hash.Hex();
}

std::string NameUUID(const boost::uuids::uuid& ns, std::string_view name) {
  boost::uuids::name_generator_sha1 generate(ns);
  return boost::uuids::to_string(generate(name.data(), name.size()));
}

std::string RandomUUID() {
  boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

}  // namespace dr::migrations::internal
