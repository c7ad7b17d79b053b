#include "platform/SecretStore.h"

#include <libsecret/secret.h>

namespace tarnel {

namespace {

SecretSchema secretSchemaFor(const std::string& name)
{
    SecretSchema schema {};
    schema.name = name.c_str();
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
    schema.attributes[1] = { nullptr, SecretSchemaAttributeType(0) };
    return schema;
}

[[noreturn]] void throwSecretError(GError* error, const char* what)
{
    std::string message = std::string(what) + ": " + (error && error->message ? error->message : "failed");
    if (error)
        g_error_free(error);
    throw SecretStoreError(message);
}

} // namespace

SecretStore::SecretStore(std::string schema)
    : m_schema(std::move(schema))
{
}

std::optional<std::string> SecretStore::load(const std::string& account) const
{
    const SecretSchema schema = secretSchemaFor(m_schema);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema, nullptr, &error, "account", account.c_str(), nullptr);
    if (error)
        throwSecretError(error, "keyring lookup");
    if (!secret)
        return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

void SecretStore::save(const std::string& account, const std::string& label, const std::string& secret) const
{
    const SecretSchema schema = secretSchemaFor(m_schema);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(),
        secret.c_str(), nullptr, &error, "account", account.c_str(), nullptr);
    if (error || !stored)
        throwSecretError(error, "keyring store");
}

void SecretStore::remove(const std::string& account) const
{
    const SecretSchema schema = secretSchemaFor(m_schema);
    GError* error = nullptr;
    secret_password_clear_sync(&schema, nullptr, &error, "account", account.c_str(), nullptr);
    if (error)
        throwSecretError(error, "keyring clear");
}

} // namespace tarnel
