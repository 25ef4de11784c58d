// Linked into a second run of the AES and GCM tests: with the VAES path
// recorded as unavailable before any selection, the AES-NI GCM keystream
// takes its 128-bit path alone, as on a processor without VAES, and so does
// the CLMUL GHASH without VPCLMULQDQ.
#include <gtest/gtest.h>

#include "crypto/aes.h"

namespace {

class NoVaes : public ::testing::Environment {
  public:
    void SetUp() override {
        aes_ni_vaes_mut = {true, false};
        aesgcm_vpclmul_mut = {true, false};
    }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new NoVaes);

} // namespace
