#include <windows.h>
// After windows.h, on which they build.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <system_error>

#include "platform/Sha256.h"

namespace qnf {
namespace {

// CNG answers with an NTSTATUS; the system words its Win32 counterpart.
void Check(NTSTATUS status) {
  if (BCRYPT_SUCCESS(status)) return;
  throw std::system_error(static_cast<int>(::RtlNtStatusToDosError(status)),
                          std::system_category());
}

struct Algorithm {
  ~Algorithm() {
    if (Handle) ::BCryptCloseAlgorithmProvider(Handle, 0);
  }
  BCRYPT_ALG_HANDLE Handle = nullptr;
};

struct Hash {
  ~Hash() {
    if (Handle) ::BCryptDestroyHash(Handle);
  }
  BCRYPT_HASH_HANDLE Handle = nullptr;
};

// One BCryptHashData takes at most a ULONG's worth.
constexpr std::size_t kLargestPiece = 1u << 30;

}  // namespace

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
  Algorithm algorithm;
  Check(::BCryptOpenAlgorithmProvider(&algorithm.Handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
  Hash hash;
  // The hash object's memory is CNG's own (Windows 7 and later).
  Check(::BCryptCreateHash(algorithm.Handle, &hash.Handle, nullptr, 0, nullptr, 0, 0));
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kLargestPiece);
    // CNG does not write to the input, whatever its prototype says.
    Check(::BCryptHashData(hash.Handle, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(piece),
                           0));
    bytes = bytes.subspan(piece);
  }
  std::array<std::uint8_t, 32> digest{};
  Check(::BCryptFinishHash(hash.Handle, digest.data(), static_cast<ULONG>(digest.size()), 0));
  return digest;
}

}  // namespace qnf
