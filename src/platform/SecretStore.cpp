#include "platform/SecretStore.h"

#include "platform/LazyLibrary.h"
#include "platform/SystemBus.h"

#include <libsecret/secret.h>

namespace tarnel {

namespace {

// The keyring library (and the D-Bus, GObject and crypto libraries it brings) is
// opened on the first keyring call: only cloud drives keep secrets, and a run that
// never uses one never needs it.
LazyLibrary& secretLibrary()
{
    static LazyLibrary library("libsecret-1.so.0");
    return library;
}

template<typename F>
F* secretFunction(const char* name)
{
    auto* function = secretLibrary().function<F>(name);
    if (!function)
        throw SecretStoreError("the keyring library could not be loaded");
    return function;
}

#define TARNEL_SECRET(name) secretFunction<decltype(name)>(#name)

SecretSchema secretSchemaFor(const std::string& name)
{
    SecretSchema schema {};
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
    schema.attributes[1] = { nullptr, SecretSchemaAttributeType(0) };
    return schema;
}

// The item's one attribute, in the table form the library's non-variadic calls take.
// glib's functions come through the keyring library too, which is linked with it.
struct Attributes {
    decltype(g_hash_table_unref)* unref = TARNEL_SECRET(g_hash_table_unref);
    GHashTable* table;
    explicit Attributes(const std::string& account)
        : table(TARNEL_SECRET(g_hash_table_new)(TARNEL_SECRET(g_str_hash), TARNEL_SECRET(g_str_equal)))
    {
        TARNEL_SECRET(g_hash_table_insert)(table, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

[[noreturn]] void throwSecretError(GError* error, const char* what)
{
    std::string message = std::string(what) + ": " + (error && error->message ? error->message : "failed");
    if (error)
        TARNEL_SECRET(g_error_free)(error);
    throw SecretStoreError(message, systembus::sessionNameHasOwner("org.freedesktop.secrets").value_or(false));
}

// Whether the default collection, where this store keeps its items, is there and
// locked: a lookup in it finds nothing when its unlock prompt was closed.
bool defaultCollectionLocked()
{
    GError* error = nullptr;
    SecretService* service = TARNEL_SECRET(secret_service_get_sync)(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error)
            TARNEL_SECRET(g_error_free)(error);
        return false;
    }
    SecretCollection* collection = TARNEL_SECRET(secret_collection_for_alias_sync)(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (error)
        TARNEL_SECRET(g_error_free)(error);
    const bool locked = collection && TARNEL_SECRET(secret_collection_get_locked)(collection);
    if (collection)
        TARNEL_SECRET(g_object_unref)(collection);
    TARNEL_SECRET(g_object_unref)(service);
    return locked;
}

} // namespace

SecretStore::SecretStore(std::string schema)
    : m_schema(std::move(schema))
{
}

std::optional<std::string> SecretStore::load(const std::string& account) const
{
    auto* lookup = TARNEL_SECRET(secret_password_lookupv_sync);
    auto* release = TARNEL_SECRET(secret_password_free);
    const SecretSchema schema = secretSchemaFor(m_schema);
    const Attributes attributes(account);
    GError* error = nullptr;
    gchar* secret = lookup(&schema, attributes.table, nullptr, &error);
    if (error)
        throwSecretError(error, "keyring lookup");
    if (!secret) {
        // Nothing found in a keyring that stayed locked is not "nothing stored".
        if (defaultCollectionLocked())
            throw SecretStoreError("keyring lookup: the keyring stayed locked", true);
        return std::nullopt;
    }
    std::string value(secret);
    release(secret);
    return value;
}

void SecretStore::save(const std::string& account, const std::string& label, const std::string& secret) const
{
    auto* store = TARNEL_SECRET(secret_password_storev_sync);
    const SecretSchema schema = secretSchemaFor(m_schema);
    const Attributes attributes(account);
    GError* error = nullptr;
    const gboolean stored = store(&schema, attributes.table, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
        nullptr, &error);
    if (error || !stored)
        throwSecretError(error, "keyring store");
}

void SecretStore::remove(const std::string& account) const
{
    auto* clear = TARNEL_SECRET(secret_password_clearv_sync);
    const SecretSchema schema = secretSchemaFor(m_schema);
    const Attributes attributes(account);
    GError* error = nullptr;
    clear(&schema, attributes.table, nullptr, &error);
    if (error)
        throwSecretError(error, "keyring clear");
}

} // namespace tarnel
