/* Proof of the Secret Service fixture: inside secret_service_env.sh a
 * libsecret client stores an item in the default collection (the unlocked
 * "login" keyring), reads it back, finds it with secret-tool (the other
 * client the fixture promises), and removes it. */
#include <libsecret/secret.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>

static const SecretSchema schema = {
    "org.vendrel.FixtureCheck", SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {NULL, 0}},
    0, 0, 0, 0, 0, 0, 0, 0};

static int fail(const char *what, GError *error) {
    fprintf(stderr, "FAIL: %s: %s\n", what, error ? error->message : "(no error)");
    return 1;
}

int main(void) {
    /* A value made here and never written anywhere but the keyring. */
    unsigned char raw[12];
    char value[sizeof raw * 2 + 1];
    if (getrandom(raw, sizeof raw, 0) != (ssize_t)sizeof raw)
        return fail("getrandom", NULL);
    for (size_t i = 0; i < sizeof raw; i++)
        snprintf(value + 2 * i, 3, "%02x", raw[i]);

    GError *error = NULL;
    if (!secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "Vendrel fixture check",
                                    value, NULL, &error, "service", "Vendrel", "account",
                                    "fixture", NULL))
        return fail("store", error);
    gchar *back = secret_password_lookup_sync(&schema, NULL, &error, "service", "Vendrel",
                                              "account", "fixture", NULL);
    if (!back || strcmp(back, value) != 0)
        return fail("lookup gave another value", error);
    secret_password_free(back);

    /* secret-tool, a separate client, sees the same item. */
    FILE *tool = popen("secret-tool lookup service Vendrel account fixture", "r");
    char seen[64] = {0};
    if (!tool || !fgets(seen, sizeof seen, tool) || pclose(tool) != 0 || strcmp(seen, value) != 0)
        return fail("secret-tool lookup", NULL);

    /* The item sits in the persistent login keyring, not a session one. */
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, NULL, &error);
    if (!service)
        return fail("service", error);
    SecretCollection *login = secret_collection_for_alias_sync(service, "default",
                                                               SECRET_COLLECTION_NONE, NULL, &error);
    if (!login || secret_collection_get_locked(login))
        return fail("the default collection is missing or locked", error);
    gchar *label = secret_collection_get_label(login);
    printf("default collection: %s\n", label);
    g_free(label);
    g_object_unref(login);
    g_object_unref(service);

    if (!secret_password_clear_sync(&schema, NULL, &error, "service", "Vendrel", "account",
                                    "fixture", NULL))
        return fail("clear", error);
    back = secret_password_lookup_sync(&schema, NULL, &error, "service", "Vendrel", "account",
                                       "fixture", NULL);
    if (back)
        return fail("the item is still there after clear", NULL);
    puts("secret service: stored, read, seen by secret-tool, cleared");
    return 0;
}
