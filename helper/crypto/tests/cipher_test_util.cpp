/*
 * Supplies the cipher tests with hex conversion, repeatable random data, a table of AES
 * implementations and ready-to-use cipher instances. A test walks the table from aes_rows, drops
 * the rows that row_runnable rejects, and passes a row's descriptor to keyed along with key and IV
 * bytes. Those bytes come from unhex for fixed vectors or random_bytes for generated cases, and
 * hex turns results into text for comparison. The table is the one piece of shared state, and it
 * is constant.
 */
#include "cipher_test_util.h"

#include <cstdio>

// Takes two digits at a time, so "0aff" gives 0x0a, 0xff. An odd last digit is dropped, and
// std::stoi throws if a pair does not start with a hex digit. Writing the bound as i + 1 < size
// keeps an empty string from wrapping the unsigned size.
bytes unhex(const std::string &s) {
    bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const bytes &b) {
    std::string s;
    // Two digits and the terminating NUL that snprintf writes.
    char buf[3];
    for (uint8_t c : b) {
        snprintf(buf, sizeof(buf), "%02x", c);
        s += buf;
    }
    return s;
}

bytes random_bytes(std::mt19937_64 &rng, size_t n) {
    bytes b(n);
    for (auto &c : b)
        c = uint8_t(rng());
    return b;
}

const std::vector<aes_row> &aes_rows() {
    // Built on the first call and kept until exit, so references to rows stay valid between tests.
    static const std::vector<aes_row> rows = {
        {&ssh_aes128_cbc_sw, "aes128_cbc_sw", aes_row::CBC, false},
        {&ssh_aes192_cbc_sw, "aes192_cbc_sw", aes_row::CBC, false},
        {&ssh_aes256_cbc_sw, "aes256_cbc_sw", aes_row::CBC, false},
        {&ssh_aes128_sdctr_sw, "aes128_sdctr_sw", aes_row::SDCTR, false},
        {&ssh_aes192_sdctr_sw, "aes192_sdctr_sw", aes_row::SDCTR, false},
        {&ssh_aes256_sdctr_sw, "aes256_sdctr_sw", aes_row::SDCTR, false},
        {&ssh_aes128_gcm_sw, "aes128_gcm_sw", aes_row::GCM, false},
        {&ssh_aes192_gcm_sw, "aes192_gcm_sw", aes_row::GCM, false},
        {&ssh_aes256_gcm_sw, "aes256_gcm_sw", aes_row::GCM, false},
        {&ssh_aes128_cbc_ni, "aes128_cbc_ni", aes_row::CBC, true},
        {&ssh_aes192_cbc_ni, "aes192_cbc_ni", aes_row::CBC, true},
        {&ssh_aes256_cbc_ni, "aes256_cbc_ni", aes_row::CBC, true},
        {&ssh_aes128_sdctr_ni, "aes128_sdctr_ni", aes_row::SDCTR, true},
        {&ssh_aes192_sdctr_ni, "aes192_sdctr_ni", aes_row::SDCTR, true},
        {&ssh_aes256_sdctr_ni, "aes256_sdctr_ni", aes_row::SDCTR, true},
        {&ssh_aes128_gcm_ni, "aes128_gcm_ni", aes_row::GCM, true},
        {&ssh_aes192_gcm_ni, "aes192_gcm_ni", aes_row::GCM, true},
        {&ssh_aes256_gcm_ni, "aes256_gcm_ni", aes_row::GCM, true},
        {&ssh_aes128_cbc, "aes128_cbc", aes_row::CBC, false},
        {&ssh_aes192_cbc, "aes192_cbc", aes_row::CBC, false},
        {&ssh_aes256_cbc, "aes256_cbc", aes_row::CBC, false},
        {&ssh_aes256_cbc_rijndael, "aes256_cbc_rijndael", aes_row::CBC, false},
        {&ssh_aes128_sdctr, "aes128_sdctr", aes_row::SDCTR, false},
        {&ssh_aes192_sdctr, "aes192_sdctr", aes_row::SDCTR, false},
        {&ssh_aes256_sdctr, "aes256_sdctr", aes_row::SDCTR, false},
        {&ssh_aes128_gcm, "aes128_gcm", aes_row::GCM, false},
        {&ssh_aes192_gcm, "aes192_gcm", aes_row::GCM, false},
        {&ssh_aes256_gcm, "aes256_gcm", aes_row::GCM, false},
    };
    return rows;
}

bool row_runnable(const aes_row &row) { return !row.hardware || aes_ni_available(); }

cipher_ptr keyed(const cipher_desc *alg, const bytes &key, const bytes &iv) {
    cipher_ptr c = ssh_cipher_make(alg);
    ssh_cipher_setkey(c.get(), key.data());
    ssh_cipher_setiv(c.get(), iv.data());
    return c;
}
