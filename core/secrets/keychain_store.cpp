// KeychainStore's calls to the Secret Service, through libsecret.
//
// libsecret's headers come first: GLib's D-Bus headers name a member
// "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "core/secrets/keychain_store.h"

#include "core/secrets/keychain_notifier.h"
#include "core/secrets/utf8_check.h"

#include <QByteArray>

#include <memory>

namespace vendrel::KeychainStore {
namespace {

// Both storing and searching go through this one schema. Its flags leave name matching on, so a
// search finds only items carrying kSchemaName; renaming it or an attribute would leave items
// already stored unfound. The object is static because callers keep using its address after the
// return.
const SecretSchema *schema() {
    static const SecretSchema s = {
        kSchemaName,
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// unique_ptr skips its deleter for a null pointer, so the calls that leave no error need no check
// before g_error_free, which must not be given null.
struct GErrorFree {
    void operator()(GError *e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Frees the list's nodes and drops the reference held on each item, so an item pointer taken from
// the list is good only while the list lives.
struct ItemListFree {
    void operator()(GList *l) const { g_list_free_full(l, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct ObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct HashUnref {
    void operator()(GHashTable *t) const { g_hash_table_unref(t); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

struct ValueUnref {
    void operator()(SecretValue *v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The callers' status for a failure that libsecret reported as `error`.
std::int32_t statusOf(const GError *error) {
    // connect passes on whatever libsecret left, which may be no error at all; that still has to
    // become a non-zero status, since 0 means success.
    if (!error)
        return kStatusServiceFailure;
    // Error codes are numbered per domain, so the domain is checked before the code is read as one
    // of libsecret's.
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return kStatusInteractionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return kStatusItemNotFound;
        default:
            return kStatusServiceFailure;
        }
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return kStatusUserCanceled;
    return kStatusServiceFailure;
}

// The service on the session bus, with a session open for secrets to
// travel encrypted; none (and `*status`) when there is no bus or service.
ServicePtr connect(std::int32_t *status) {
    // GLib expects the error pointer to be null before the call. Wrapping it straight afterwards
    // frees the error on either return path.
    GError *raw = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
    ErrorPtr error(raw);
    if (!service) {
        *status = statusOf(error.get());
        return nullptr;
    }
    return ServicePtr(service);
}

// The attributes of `account`'s items. `utf8` keeps the account's bytes
// alive for the table.
HashPtr attributesOf(const QByteArray &utf8) {
    // The table gets no free functions, so it stores the bare pointers and owns neither keys nor
    // values. Hashing and comparing by string content lets a lookup match from another pointer
    // with the same text.
    GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char *>("service"), const_cast<char *>(kService));
    g_hash_table_insert(table, const_cast<char *>("account"), const_cast<char *>(utf8.constData()));
    return HashPtr(table);
}

// With no "account" entry the search matches on the service alone, which is how allAccounts gets
// the items of every account.
HashPtr serviceAttributes() {
    GHashTable *table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char *>("service"), const_cast<char *>(kService));
    return HashPtr(table);
}

// Items matching `attributes` and our schema, locked ones included; none
// unlocked and no secret loaded. `*status` is 0 or the failure's.
ItemList search(SecretService *service, GHashTable *attributes, SecretSearchFlags flags,
                std::int32_t *status) {
    GError *raw = nullptr;
    GList *items = secret_service_search_sync(service, schema(), attributes, flags, nullptr, &raw);
    ErrorPtr error(raw);
    *status = error ? statusOf(error.get()) : kStatusSuccess;
    // GLib's empty list is a null pointer, so null stands for both "no match" and "failed".
    // Callers that must tell them apart look at the status first.
    return ItemList(error ? nullptr : items);
}

} // namespace

std::optional<StoreError> save(const QString &account, const Secret &secret) {
    std::int32_t status = kStatusSuccess;
    ServicePtr service = connect(&status);
    if (!service)
        return StoreError::osStatus(status);
    // Declared before the table that points into it: locals are destroyed in reverse order, so the
    // table goes first.
    const QByteArray utf8 = account.toUtf8();
    HashPtr attributes = attributesOf(utf8);
    const QByteArray label = (QLatin1String(kLabelPrefix) + account).toUtf8();
    // libsecret keeps the copy in memory it wipes.
    ValuePtr value(secret_value_new(secret.isEmpty() ? "" : secret.view().data(),
                                    gssize(secret.size()), "text/plain"));
    GError *raw = nullptr;
    // Replaces an item with the same attributes, so one account has one item.
    const gboolean stored =
        secret_service_store_sync(service.get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.constData(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!stored)
        // No error with no item: the unlock prompt was dismissed.
        return StoreError::osStatus(error ? statusOf(error.get()) : kStatusUserCanceled);
    // Sent only once the store has succeeded. A receiver connected directly runs inside this call,
    // before save returns.
    KeychainNotifier::instance()->notifySaved(account);
    return std::nullopt;
}

bool hasItem(const QString &account) {
    std::int32_t status = kStatusSuccess;
    ServicePtr service = connect(&status);
    if (!service)
        return false;
    const QByteArray utf8 = account.toUtf8();
    HashPtr attributes = attributesOf(utf8);
    // Without SECRET_SEARCH_ALL the service's first match is enough, and a locked item counts as a
    // match.
    ItemList items = search(service.get(), attributes.get(), SECRET_SEARCH_NONE, &status);
    return status == kStatusSuccess && items;
}

ReadResult read(const QString &account, const QString &reason) {
    // The Secret Service shows its own unlock prompt and takes no reason.
    (void)reason;
    // Turns a status into a result. The three outcomes where there is simply nothing to fill in
    // give an empty result whose ok() is true, so -128 gives neither secret nor error, while
    // -25291 comes back as an osStatus error.
    const auto noSecret = [](std::int32_t status) -> ReadResult {
        if (status == kStatusItemNotFound || status == kStatusUserCanceled ||
            status == kStatusInteractionNotAllowed)
            return {};
        return {std::nullopt, StoreError::osStatus(status)};
    };
    std::int32_t status = kStatusSuccess;
    ServicePtr service = connect(&status);
    if (!service)
        return noSecret(status);
    const QByteArray utf8 = account.toUtf8();
    HashPtr attributes = attributesOf(utf8);
    ItemList items = search(service.get(), attributes.get(), SECRET_SEARCH_NONE, &status);
    if (status != kStatusSuccess)
        return noSecret(status);
    if (!items)
        return noSecret(kStatusItemNotFound);
    // Borrowed from the list, so items must stay alive until the secret has been taken out.
    SecretItem *item = SECRET_ITEM(items->data);

    // A locked item is found by the search but its secret can't be loaded, so the unlock has to
    // come first.
    if (secret_item_get_locked(item)) {
        // A one-node list on the stack, borrowing the item; it must not be passed to a GLib
        // list-freeing function.
        GList one = {item, nullptr, nullptr};
        GError *raw = nullptr;
        const gint unlocked = secret_service_unlock_sync(service.get(), &one, nullptr, nullptr, &raw);
        ErrorPtr error(raw);
        if (error)
            return noSecret(statusOf(error.get()));
        if (unlocked == 0)
            return noSecret(kStatusUserCanceled);
        // The item's cached state predates the unlock.
        secret_item_refresh(item);
    }

    GError *raw = nullptr;
    // The search didn't ask for secrets, so the item holds none until this call fetches it.
    const gboolean loaded = secret_item_load_secret_sync(item, nullptr, &raw);
    ErrorPtr error(raw);
    if (!loaded)
        return noSecret(error ? statusOf(error.get()) : kStatusServiceFailure);
    ValuePtr value(secret_item_get_secret(item));
    if (!value)
        return {std::nullopt, StoreError::malformed()};
    // The length comes from the value itself, so the UTF-8 check covers the whole secret even if
    // it has a nul byte inside.
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    if (!bytes || !isValidUtf8(std::string_view(bytes, length)))
        return {std::nullopt, StoreError::malformed()};
    return {Secret(std::string_view(bytes, length)), std::nullopt};
}

QStringList allAccounts(std::int32_t *statusOut) {
    QStringList out;
    std::int32_t status = kStatusSuccess;
    ServicePtr service = connect(&status);
    // Written here for the early return below and again after the search, so the caller sees the
    // status of the last step that ran.
    if (statusOut)
        *statusOut = status;
    if (!service)
        return out;
    HashPtr attributes = serviceAttributes();
    ItemList items = search(service.get(), attributes.get(), SECRET_SEARCH_ALL, &status);
    if (statusOut)
        *statusOut = status;
    // A failed search left a null list, so the loop is skipped and the result is empty.
    for (GList *l = items.get(); l; l = l->next) {
        HashPtr found(secret_item_get_attributes(SECRET_ITEM(l->data)));
        if (!found)
            continue;
        // The string belongs to the table, which is released at the end of this pass, so it is
        // converted before then. An item without the attribute is left out.
        const auto *value = static_cast<const char *>(g_hash_table_lookup(found.get(), "account"));
        if (value)
            out.append(QString::fromUtf8(value));
    }
    return out;
}

std::int32_t deleteItem(const QString &account) {
    std::int32_t status = kStatusSuccess;
    ServicePtr service = connect(&status);
    if (!service)
        return status;
    const QByteArray utf8 = account.toUtf8();
    HashPtr attributes = attributesOf(utf8);
    // Asks for every match rather than the first, so that duplicates of the account go too.
    ItemList items = search(service.get(), attributes.get(), SECRET_SEARCH_ALL, &status);
    if (status != kStatusSuccess)
        return status;
    if (!items)
        return kStatusItemNotFound;
    // Stops at the first failure without undoing earlier deletions: if the second of three items
    // fails, the first is gone, the third remains and the second's status is returned.
    for (GList *l = items.get(); l; l = l->next) {
        GError *raw = nullptr;
        const gboolean deleted = secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &raw);
        ErrorPtr error(raw);
        if (!deleted)
            return error ? statusOf(error.get()) : kStatusUserCanceled;
    }
    return kStatusSuccess;
}

} // namespace vendrel::KeychainStore
