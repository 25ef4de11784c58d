// The Secret Service fixture from a C++ GoogleTest binary, as the
// application's secret-store tests will use it (vendrel_app_test with
// SECRET_SERVICE): libsecret's C API compiles under the project's warnings
// and reaches the private keyring.
#include <libsecret/secret.h>

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

const SecretSchema kSchema = {
    "org.vendrel.FixtureCheck", SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(SecretServiceFixture, StoresAndFindsAnItemFromCxx) {
    ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "run under secret_service_env.sh";
    const QByteArray value = QByteArray::number(qulonglong(reinterpret_cast<quintptr>(&value)), 36);
    GError *error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Vendrel gtest",
                                           value.constData(), nullptr, &error, "service", "Vendrel",
                                           "account", "gtest", nullptr))
        << (error ? error->message : "");
    gchar *back = secret_password_lookup_sync(&kSchema, nullptr, &error, "service", "Vendrel",
                                              "account", "gtest", nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(QByteArray(back), value);
    secret_password_free(back);
    EXPECT_TRUE(secret_password_clear_sync(&kSchema, nullptr, &error, "service", "Vendrel",
                                           "account", "gtest", nullptr));
}

} // namespace
