#pragma once

#include "sampling/SqlValue.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnel {

// One result row as SQLite holds it, read in place without copies; valid only
// during the callback that receives it.
class SqlRowView {
public:
    explicit SqlRowView(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    // An integer or a floating-point column as a double; absent otherwise.
    std::optional<double> number(int column) const;
    // An integer column; absent otherwise.
    std::optional<int64_t> integer(int column) const;
    // A text column; absent otherwise.
    std::optional<std::string_view> text(int column) const;

private:
    sqlite3_stmt* m_statement;
};

// One SQLite connection through the C interface. Not thread-safe by itself:
// the owner makes sure one thread at a time uses it.
class SqliteConnection {
public:
    enum class Mode { ReadWrite, ReadOnly };

    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens (and for ReadWrite creates) the file; false leaves the connection closed.
    bool open(const std::filesystem::path& path, Mode mode, int busyTimeoutMs);
    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Runs one or more statements without parameters; true when all succeeded.
    bool exec(const std::string& sql);
    // Runs one statement with parameters to its end; true when it prepared and
    // every step succeeded.
    bool execute(const std::string& sql, const SqlRow& values);
    // Runs one statement and returns its rows. Rows read before an error stay in
    // the result; a statement that does not prepare gives no rows.
    std::vector<SqlRow> query(const std::string& sql, const SqlRow& values);
    // Hands each result row to `row` as it is stepped, for large scans.
    void forEachRow(const std::string& sql, const SqlRow& values, const std::function<void(const SqlRowView&)>& row);

    // True while a transaction is open on this connection.
    bool inTransaction() const;
    // Rolls back an open transaction, if any.
    void rollback();

    // The message of the last failure, for debug lines.
    std::string lastError() const;
    // SQLite's primary result code of the last failure (SQLITE_NOTADB, SQLITE_FULL …).
    int lastErrorCode() const;

    // Binds values to parameters 1, 2, 3 …: NULL, 64-bit integer, double (a
    // non-finite double binds 0.0) or text (copied by SQLite).
    static void bind(sqlite3_stmt* statement, const SqlRow& values);

    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

} // namespace tarnel
