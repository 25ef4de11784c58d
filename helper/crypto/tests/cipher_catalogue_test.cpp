// The cipher catalogue: every row's data, the selectors and their lists,
// the families in offer order, and how a selector chooses and caches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cipher_test_util.h"
#include "crypto/mac.h"

namespace {

// What one catalogue row must contain. Block size and key bytes are left out because the tests use
// 16 and bits / 8.
struct expected_row {
    const cipher_desc *alg;
    const char *ssh2_name; // null: none
    int bits;
    uint32_t flags;
    const char *description;
    const mac_desc *required_mac;
};

// Takes the descriptor by name and stores its address; the other arguments follow the field order
// of expected_row. It serves selectors and concrete implementations alike.
#define SEL(d, name, bits, flags, text, mac) {&d, name, bits, flags, text, mac}
// Selectors come first, then the software rows, then the AES-NI rows. A row's position becomes
// part of its test name, so inserting one renames the tests after it.
const expected_row expected_rows[] = {
    SEL(ssh_aes128_cbc, "aes128-cbc", 128, CIPHER_FLAG_CBC, "AES-128 CBC (dummy selector vtable)", nullptr),
    SEL(ssh_aes192_cbc, "aes192-cbc", 192, CIPHER_FLAG_CBC, "AES-192 CBC (dummy selector vtable)", nullptr),
    SEL(ssh_aes256_cbc, "aes256-cbc", 256, CIPHER_FLAG_CBC, "AES-256 CBC (dummy selector vtable)", nullptr),
    SEL(ssh_aes256_cbc_rijndael, "rijndael-cbc@lysator.liu.se", 256, CIPHER_FLAG_CBC,
        "AES-256 CBC (dummy selector vtable)", nullptr),
    SEL(ssh_aes128_sdctr, "aes128-ctr", 128, 0, "AES-128 SDCTR (dummy selector vtable)", nullptr),
    SEL(ssh_aes192_sdctr, "aes192-ctr", 192, 0, "AES-192 SDCTR (dummy selector vtable)", nullptr),
    SEL(ssh_aes256_sdctr, "aes256-ctr", 256, 0, "AES-256 SDCTR (dummy selector vtable)", nullptr),
    SEL(ssh_aes128_gcm, "aes128-gcm@openssh.com", 128, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-128 GCM (dummy selector vtable)", &ssh2_aesgcm_mac),
    SEL(ssh_aes256_gcm, "aes256-gcm@openssh.com", 256, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-256 GCM (dummy selector vtable)", &ssh2_aesgcm_mac),
    SEL(ssh_aes192_gcm, nullptr, 192, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-192 GCM (dummy selector vtable)", &ssh2_aesgcm_mac),
    SEL(ssh_aes128_cbc_sw, "aes128-cbc", 128, CIPHER_FLAG_CBC, "AES-128 CBC (unaccelerated)", nullptr),
    SEL(ssh_aes192_cbc_sw, "aes192-cbc", 192, CIPHER_FLAG_CBC, "AES-192 CBC (unaccelerated)", nullptr),
    SEL(ssh_aes256_cbc_sw, "aes256-cbc", 256, CIPHER_FLAG_CBC, "AES-256 CBC (unaccelerated)", nullptr),
    SEL(ssh_aes128_sdctr_sw, "aes128-ctr", 128, 0, "AES-128 SDCTR (unaccelerated)", nullptr),
    SEL(ssh_aes192_sdctr_sw, "aes192-ctr", 192, 0, "AES-192 SDCTR (unaccelerated)", nullptr),
    SEL(ssh_aes256_sdctr_sw, "aes256-ctr", 256, 0, "AES-256 SDCTR (unaccelerated)", nullptr),
    SEL(ssh_aes128_gcm_sw, "aes128-gcm@openssh.com", 128, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-128 GCM (unaccelerated)", &ssh2_aesgcm_mac),
    SEL(ssh_aes192_gcm_sw, nullptr, 192, CIPHER_FLAG_SEPARATE_LENGTH, "AES-192 GCM (unaccelerated)",
        &ssh2_aesgcm_mac),
    SEL(ssh_aes256_gcm_sw, "aes256-gcm@openssh.com", 256, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-256 GCM (unaccelerated)", &ssh2_aesgcm_mac),
    SEL(ssh_aes128_cbc_ni, "aes128-cbc", 128, CIPHER_FLAG_CBC, "AES-128 CBC (AES-NI accelerated)", nullptr),
    SEL(ssh_aes192_cbc_ni, "aes192-cbc", 192, CIPHER_FLAG_CBC, "AES-192 CBC (AES-NI accelerated)", nullptr),
    SEL(ssh_aes256_cbc_ni, "aes256-cbc", 256, CIPHER_FLAG_CBC, "AES-256 CBC (AES-NI accelerated)", nullptr),
    SEL(ssh_aes128_sdctr_ni, "aes128-ctr", 128, 0, "AES-128 SDCTR (AES-NI accelerated)", nullptr),
    SEL(ssh_aes192_sdctr_ni, "aes192-ctr", 192, 0, "AES-192 SDCTR (AES-NI accelerated)", nullptr),
    SEL(ssh_aes256_sdctr_ni, "aes256-ctr", 256, 0, "AES-256 SDCTR (AES-NI accelerated)", nullptr),
    SEL(ssh_aes128_gcm_ni, "aes128-gcm@openssh.com", 128, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-128 GCM (AES-NI accelerated)", &ssh2_aesgcm_mac),
    SEL(ssh_aes192_gcm_ni, nullptr, 192, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-192 GCM (AES-NI accelerated)", &ssh2_aesgcm_mac),
    SEL(ssh_aes256_gcm_ni, "aes256-gcm@openssh.com", 256, CIPHER_FLAG_SEPARATE_LENGTH,
        "AES-256 GCM (AES-NI accelerated)", &ssh2_aesgcm_mac),
};
#undef SEL

// Holds no state of its own: each TEST_P below runs once per row and reads that row through
// GetParam.
class CatalogueRow : public ::testing::TestWithParam<expected_row> {};

// The constructor tells the two kinds of row apart: selectors share aes_select. This matters
// because extra has a different type in each kind.
bool is_selector(const cipher_desc *d) { return d->new_ == aes_select; }

TEST_P(CatalogueRow, HasItsNameSizesFlagsAndText) {
    const expected_row &e = GetParam();
    const cipher_desc *d = e.alg;
    if (e.ssh2_name) {
        EXPECT_STREQ(d->ssh2_name, e.ssh2_name);
    } else {
        EXPECT_EQ(d->ssh2_name, nullptr);
    }
    EXPECT_EQ(d->blksize, 16);
    EXPECT_EQ(d->real_key_bits, e.bits);
    // For example, 192 bits must give 24 key bytes.
    EXPECT_EQ(d->key_bytes, e.bits / 8);
    EXPECT_EQ(d->flags, e.flags);
    EXPECT_STREQ(d->description, e.description);
    EXPECT_EQ(d->required_mac, e.required_mac);
}

TEST_P(CatalogueRow, HasTheSlotsOfItsKind) {
    const cipher_desc *d = GetParam().alg;
    ASSERT_NE(d->new_, nullptr);
    if (is_selector(d)) {
        // The slots have different function types, so each is cast to void * to fit in one list. A
        // selector needs none of them, because the instance it makes points to a concrete
        // descriptor instead.
        for (auto slot : {(void *)d->free, (void *)d->setiv, (void *)d->setkey, (void *)d->encrypt,
                          (void *)d->decrypt, (void *)d->encrypt_length, (void *)d->decrypt_length,
                          (void *)d->next_message})
            EXPECT_EQ(slot, nullptr);
        return;
    }
    // extra must be set here too: for a concrete row it leads to the availability test that
    // aes_select consults.
    for (auto slot : {(void *)d->free, (void *)d->setiv, (void *)d->setkey, (void *)d->encrypt,
                      (void *)d->decrypt, (void *)d->next_message, (void *)d->extra})
        EXPECT_NE(slot, nullptr);
    const bool sep = d->flags & CIPHER_FLAG_SEPARATE_LENGTH;
    // Compares presence with the flag, so a missing function fails and so does one supplied
    // without the flag.
    EXPECT_EQ(d->encrypt_length != nullptr, sep);
    EXPECT_EQ(d->decrypt_length != nullptr, sep);
    if (!sep) {
        EXPECT_EQ(d->next_message, nullcipher_next_message);
    }
    // GCM rows come through here as well as SDCTR, as neither carries the CBC flag.
    if (!(d->flags & CIPHER_FLAG_CBC)) { // counter modes: one function both ways
        EXPECT_EQ(d->encrypt, d->decrypt);
    }
}

// A selector's list: AES-NI first, software last, null-terminated, every
// entry agreeing with the selector on everything but the description (and
// the SSH name of the older AES-256 CBC name).
TEST_P(CatalogueRow, SelectorListsTheirImplementations) {
    const cipher_desc *d = GetParam().alg;
    if (!is_selector(d))
        GTEST_SKIP();
    // extra is untyped. Reading it as a list of descriptors is valid only after the selector check
    // above, since a concrete row keeps something else there.
    const cipher_desc *const *list = static_cast<const cipher_desc *const *>(d->extra);
    // These two are fatal because both entries are dereferenced below.
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_NE(strstr(list[0]->description, "(AES-NI accelerated)"), nullptr);
    EXPECT_NE(strstr(list[1]->description, "(unaccelerated)"), nullptr);
    for (int i = 0; i < 2; i++) {
        const cipher_desc *impl = list[i];
        // The older name has no implementations of its own name; its list leads to the ordinary
        // aes256-cbc ones.
        if (d == &ssh_aes256_cbc_rijndael) {
            EXPECT_STREQ(impl->ssh2_name, "aes256-cbc");
        } else if (d->ssh2_name) {
            EXPECT_STREQ(impl->ssh2_name, d->ssh2_name);
        } else {
            EXPECT_EQ(impl->ssh2_name, nullptr);
        }
        EXPECT_EQ(impl->blksize, d->blksize);
        EXPECT_EQ(impl->real_key_bits, d->real_key_bits);
        EXPECT_EQ(impl->key_bytes, d->key_bytes);
        EXPECT_EQ(impl->flags, d->flags);
        EXPECT_EQ(impl->required_mac, d->required_mac);
        // Compares the text before " (": "AES-128 CBC (dummy selector vtable)" and "AES-128 CBC
        // (unaccelerated)" both shorten to "AES-128 CBC".
        const std::string sel = d->description, text = impl->description;
        EXPECT_EQ(sel.substr(0, sel.find(" (")), text.substr(0, text.find(" (")));
    }
}

// A selected instance is one of the concrete implementation, AES-NI where
// the processor has it.
TEST_P(CatalogueRow, SelectorMakesTheAcceleratedInstanceWhenAvailable) {
    const cipher_desc *d = GetParam().alg;
    if (!is_selector(d))
        GTEST_SKIP();
    cipher_ptr c = ssh_cipher_make(d);
    const cipher_desc *const *list = static_cast<const cipher_desc *const *>(d->extra);
    // The instance's vt is the chosen implementation, never the selector, so later calls go
    // straight to it.
    EXPECT_EQ(c->vt, aes_ni_available() ? list[0] : list[1]);
    // True on any processor: checked records that the test has run, not that it succeeded.
    EXPECT_TRUE(aes_ni_extra_mut.checked);
}

INSTANTIATE_TEST_SUITE_P(All, CatalogueRow, ::testing::ValuesIn(expected_rows),
                         [](const ::testing::TestParamInfo<expected_row> &i) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique. "AES-128 CBC (" at index 0 becomes "AES_128_CBC__0"; the
                             // index separates rows whose text differs only inside the
                             // parentheses. The uint8_t cast keeps isalnum from receiving a
                             // negative value.
                             std::string s;
                             for (const char *p = i.param.description; *p && *p != '('; p++)
                                 s += isalnum(uint8_t(*p)) ? *p : '_';
                             return s + "_" + std::to_string(i.index);
                         });

TEST(CipherFamilies, ListTheirMembersInOfferOrder) {
    const cipher_desc *aes[] = {&ssh_aes256_sdctr, &ssh_aes256_cbc, &ssh_aes256_cbc_rijndael,
                                &ssh_aes192_sdctr, &ssh_aes192_cbc, &ssh_aes128_sdctr,
                                &ssh_aes128_cbc};
    // Fatal, so that a shorter list is not read past its end in the loop.
    ASSERT_EQ(ssh2_aes.n, 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(ssh2_aes.list[i], aes[i]) << i;
    ASSERT_EQ(ssh2_aesgcm.n, 2);
    EXPECT_EQ(ssh2_aesgcm.list[0], &ssh_aes128_gcm);
    EXPECT_EQ(ssh2_aesgcm.list[1], &ssh_aes256_gcm);
}

TEST(CipherFamilies, Aes192GcmIsNeverOffered) {
    for (const cipher_family *f : {&ssh2_aes, &ssh2_aesgcm})
        for (int i = 0; i < f->n; i++)
            EXPECT_NE(f->list[i], &ssh_aes192_gcm);
    // The null name is a second bar: even if listed, the row would have no SSH-2 name to offer.
    EXPECT_EQ(ssh_aes192_gcm.ssh2_name, nullptr);
}

TEST(GcmMacCatalogue, RowsHaveEmptyNamesAndTheirTexts) {
    // A null text marks the selector, which is checked for its fields only and makes no instance
    // in this test.
    struct {
        const mac_desc *m;
        const char *text;
    } rows[] = {{&ssh2_aesgcm_mac, nullptr},
                {&ssh2_aesgcm_mac_clmul, "AES-GCM (CLMUL accelerated)"},
                {&ssh2_aesgcm_mac_sw, "AES-GCM (unaccelerated)"}};
    for (const auto &r : rows) {
        // Empty, not null: never matched in negotiation.
        ASSERT_NE(r.m->name, nullptr);
        ASSERT_NE(r.m->etm_name, nullptr);
        EXPECT_STREQ(r.m->name, "");
        EXPECT_STREQ(r.m->etm_name, "");
        EXPECT_EQ(r.m->len, 16);
        EXPECT_EQ(r.m->key_len, 0);
        if (!r.text)
            continue;
        // Making and using this MAC needs the instruction, so on other processors only the fields
        // above are checked.
        if (r.m == &ssh2_aesgcm_mac_clmul && !aesgcm_clmul_available())
            continue;
        // The MAC is made over a cipher instance, and the software GCM cipher serves both MAC
        // kinds. Declared after c, mac is destroyed before it.
        cipher_ptr c = keyed(&ssh_aes128_gcm_sw, bytes(16), bytes(16));
        mac_ptr mac(ssh2_mac_new(r.m, c.get()));
        EXPECT_STREQ(ssh2_mac_text_name(mac.get()), r.text);
    }
    const mac_desc *const *list = static_cast<const mac_desc *const *>(ssh2_aesgcm_mac.extra);
    EXPECT_EQ(list[0], &ssh2_aesgcm_mac_clmul);
    EXPECT_EQ(list[1], &ssh2_aesgcm_mac_sw);
    EXPECT_EQ(list[2], nullptr);
}

TEST(GcmMacCatalogue, SelectorPicksClmulWhenAvailable) {
    cipher_ptr c = keyed(&ssh_aes256_gcm, bytes(32), bytes(16));
    mac_ptr mac(ssh2_mac_new(&ssh2_aesgcm_mac, c.get()));
    // As with the ciphers, the instance carries the concrete row rather than the selector.
    EXPECT_EQ(mac->vt, aesgcm_clmul_available() ? &ssh2_aesgcm_mac_clmul : &ssh2_aesgcm_mac_sw);
}

TEST(ProcessorTests, AesNiNeedsBothAesAndSse41) {
    // Bit positions in ECX of CPUID leaf 1. The functions under test take the register value as an
    // argument, so every combination can be tried on any processor.
    const uint32_t aes = 1u << 25, sse41 = 1u << 19, pclmul = 1u << 1;
    struct {
        uint32_t ecx;
        bool aes_ni, clmul;
    } rows[] = {
        {0, false, false},
        {aes, false, false},
        {sse41, false, false},
        {aes | sse41, true, false},
        {pclmul, false, true},
        {aes | sse41 | pclmul, true, true},
        {~(aes | pclmul), false, false},
    };
    // The last row sets every bit except AES and PCLMULQDQ, SSE4.1 among them, and neither may be
    // reported. PCLMULQDQ alone is enough for the CLMUL form.
    for (const auto &r : rows) {
        EXPECT_EQ(aes_ni_ecx_usable(r.ecx), r.aes_ni) << std::hex << r.ecx;
        EXPECT_EQ(aesgcm_clmul_ecx_usable(r.ecx), r.clmul) << std::hex << r.ecx;
    }
}

// aes_select over a made-up list: each kind's test runs once per process
// and an unavailable kind is passed over.
int hw_checks, sw_checks;
// Reports its kind as unavailable and counts the calls, so the test can tell a remembered answer
// from a repeated question.
bool fake_hw_check() {
    hw_checks++;
    return false;
}
bool fake_sw_check() {
    sw_checks++;
    return true;
}
// These records outlive each selection and keep its answer. They are separate, writable objects
// because the extras that point to them are const.
impl_availability fake_hw_mut, fake_sw_mut;
const aes_impl_extra fake_hw_extra = {fake_hw_check, &fake_hw_mut, nullptr};
const aes_impl_extra fake_sw_extra = {fake_sw_check, &fake_sw_mut, nullptr};
// The constructor of the unavailable kind. Reaching it records a failure, and the null return lets
// the test go on to report it.
cipher_inst *must_not_run(const cipher_desc *) {
    ADD_FAILURE() << "an unavailable implementation was made";
    return nullptr;
}
// Copies a real descriptor and replaces only its constructor and extra. The pointer x is stored as
// it is, so what it points to must outlive the copy.
cipher_desc make_fake(const cipher_desc &base, cipher_inst *(*new_)(const cipher_desc *),
                      const aes_impl_extra *x) {
    cipher_desc d = base;
    d.new_ = new_;
    d.extra = x;
    return d;
}
const cipher_desc fake_hw = make_fake(ssh_aes128_sdctr_sw, must_not_run, &fake_hw_extra);
// Keeps the real software constructor, so selection yields a working instance whose vt is this
// copy.
const cipher_desc fake_sw = make_fake(ssh_aes128_sdctr_sw, ssh_aes128_sdctr_sw.new_, &fake_sw_extra);
// The unavailable entry comes first, so aes_select has to pass over it to reach the usable one.
const cipher_desc *const fake_list[] = {&fake_hw, &fake_sw, nullptr};
// Copying a real selector keeps aes_select as the constructor; only the list changes. The lambda,
// called at once, lets the result be const.
const cipher_desc fake_selector = [] {
    cipher_desc d = ssh_aes128_sdctr;
    d.extra = fake_list;
    return d;
}();

TEST(AesSelect, TestsEachKindOnceAndSkipsTheUnavailable) {
    // Three selections but one call of each check: the later two must use the stored answers. The
    // death test below also selects fake_hw, but in a child process, so its call does not count
    // here.
    for (int i = 0; i < 3; i++) {
        cipher_ptr c = ssh_cipher_make(&fake_selector);
        EXPECT_EQ(c->vt, &fake_sw);
    }
    EXPECT_EQ(hw_checks, 1);
    EXPECT_EQ(sw_checks, 1);
    EXPECT_TRUE(fake_hw_mut.checked);
    EXPECT_FALSE(fake_hw_mut.available);
    EXPECT_TRUE(fake_sw_mut.checked && fake_sw_mut.available);
}

// Despite its name the list has one entry, but an unavailable one, so the search reaches the null
// terminator with nothing chosen.
const cipher_desc *const empty_list[] = {&fake_hw, nullptr};
const cipher_desc dead_end_selector = [] {
    cipher_desc d = ssh_aes128_sdctr;
    d.extra = empty_list;
    return d;
}();

TEST(AesSelectDeathTest, RunningOffTheListIsAProgrammingError) {
    // Ending the process is the required result here, not a null return. The pattern ties the
    // death to this message, so a crash for another reason would not pass.
    EXPECT_DEATH(ssh_cipher_new(&dead_end_selector), "aes_select ran off the end of its list");
}

} // namespace
