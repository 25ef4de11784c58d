// Proof of the PAM fixture: under pam_env.py, the "vendrel" service
// accepts the test user's password and refuses a wrong one, through the
// real libpam (pam_wrapper only redirects where service files are read).
#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string readFile(const char *var) {
    const char *path = std::getenv(var);
    if (!path)
        return {};
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers every hidden prompt with `password`.
int converse(int n, const pam_message **msgs, pam_response **out, void *data) {
    auto *answers = static_cast<pam_response *>(std::calloc(n, sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < n; ++i)
        if (msgs[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            answers[i].resp = strdup(static_cast<const char *>(data));
    *out = answers;
    return PAM_SUCCESS;
}

struct Outcome {
    int auth;
    int account;
};

Outcome authenticate(const char *user, const std::string &password) {
    pam_conv conv{converse, const_cast<char *>(password.c_str())};
    pam_handle_t *pamh = nullptr;
    if (pam_start(std::getenv("VN_PAM_SERVICE"), user, &conv, &pamh) != PAM_SUCCESS)
        return {-1, -1};
    Outcome o{pam_authenticate(pamh, 0), -1};
    if (o.auth == PAM_SUCCESS)
        o.account = pam_acct_mgmt(pamh, 0);
    pam_end(pamh, o.auth);
    return o;
}

TEST(PamFixture, RightPasswordPassesAndWrongOneFails) {
    const char *user = std::getenv("VN_PAM_USER");
    ASSERT_NE(user, nullptr) << "run under tests/support/pam_env.py";
    const std::string right = readFile("VN_PAM_PASSWORD_FILE");
    const std::string wrong = readFile("VN_PAM_WRONG_FILE");
    ASSERT_FALSE(right.empty());
    ASSERT_NE(right, wrong);

    const Outcome good = authenticate(user, right);
    EXPECT_EQ(good.auth, PAM_SUCCESS);
    EXPECT_EQ(good.account, PAM_SUCCESS);
    EXPECT_EQ(authenticate(user, wrong).auth, PAM_AUTH_ERR);
    // pam_matrix knows only the test user.
    EXPECT_NE(authenticate("vendrel-nobody", right).auth, PAM_SUCCESS);
}

} // namespace
