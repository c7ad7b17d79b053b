/*
 * Wraps one SQLite handle: opening it, running statements with bound values, and reading rows
 * either as copies or in place. The calls that take values prepare a fresh statement, bind by
 * position, step it and finalize it on return, so no statement outlives its call. The handle is
 * null whenever the connection is closed, and the calls that use it test for that first, returning
 * false, no rows or a fixed error instead of reaching SQLite. Failures come back as plain results,
 * not exceptions; lastError() and lastErrorCode() give the detail, and should be read before
 * another call on the connection replaces it.
 */
#include "sampling/SqliteConnection.h"

#include "base/PrivateFiles.h"

#include <sqlite3.h>

#include <cmath>
#include <memory>
#include <utility>

namespace tarnel {

SqliteConnection::~SqliteConnection() { close(); }

// The source is left with a null handle, so its destructor closes nothing and the database has one
// owner.
SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept
{
    // Without this test a self-move would close the handle and then keep the null left behind.
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

bool SqliteConnection::open(const std::filesystem::path& path, Mode mode, int busyTimeoutMs)
{
    // Opening again replaces the old connection, even when the new open then fails.
    close();
    // The owner serialises use of each connection, so SQLite's own mutex is not
    // needed; NOMUTEX keeps statements cheap.
    int flags = SQLITE_OPEN_NOMUTEX;
    // Read-only mode has no create flag, so a missing file makes the open fail.
    flags |= mode == Mode::ReadWrite ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // SQLite makes a new database by the umask, and its -wal and -shm files take
    // the database's mode: made 0600 first, the whole history stays the user's.
    if (mode == Mode::ReadWrite)
        createPrivateFileIfMissing(path);
    sqlite3* db = nullptr;
    // SQLite usually hands back a handle even when opening fails, and it must be closed too;
    // closing null does nothing. m_db is set only after success.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    // A statement that meets another connection's lock retries for up to this long before it fails
    // as busy.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    m_db = db;
    return true;
}

void SqliteConnection::close()
{
    if (m_db) {
        // The v2 form accepts a handle with unfinalized statements and frees it once the last of
        // them is finalized.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool SqliteConnection::exec(const std::string& sql)
{
    if (!m_db)
        return false;
    // SQLite stops at the first statement that fails; the effects of earlier ones stay unless a
    // transaction around them is rolled back.
    return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// A prepared statement with its values bound, or null when it does not prepare.
Statement prepared(sqlite3* db, const std::string& sql, const SqlRow& values)
{
    sqlite3_stmt* raw = nullptr;
    const int result = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    // Owned before the result is checked, so every return path finalizes it. Empty or comment-only
    // SQL prepares successfully but yields null, which counts as not prepared.
    Statement statement(raw);
    if (result != SQLITE_OK || !statement)
        return nullptr;
    SqliteConnection::bind(statement.get(), values);
    return statement;
}

} // namespace

bool SqliteConnection::execute(const std::string& sql, const SqlRow& values)
{
    if (!m_db)
        return false;
    Statement statement = prepared(m_db, sql, values);
    if (!statement)
        return false;
    int result = SQLITE_ROW;
    // Rows the statement produces are stepped over and dropped. The loop ends at SQLITE_DONE, or
    // at an error such as a constraint or a busy database, which gives false.
    while (result == SQLITE_ROW)
        result = sqlite3_step(statement.get());
    return result == SQLITE_DONE;
}

std::vector<SqlRow> SqliteConnection::query(const std::string& sql, const SqlRow& values)
{
    std::vector<SqlRow> rows;
    if (!m_db)
        return rows;
    Statement owned = prepared(m_db, sql, values);
    if (!owned)
        return rows;
    sqlite3_stmt* statement = owned.get();
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int count = sqlite3_column_count(statement);
        SqlRow row;
        row.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                // Asked for after the text, because fetching the text may convert it and change
                // the byte count. With an explicit length, text containing a zero byte is kept
                // whole.
                const int bytes = sqlite3_column_bytes(statement, i);
                row.emplace_back(text ? std::string(text, std::size_t(bytes)) : std::string());
                break;
            }
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(statement, i));
                break;
            case SQLITE_INTEGER:
                row.emplace_back(int64_t(sqlite3_column_int64(statement, i)));
                break;
            default:
                row.emplace_back(std::monostate {});
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void SqliteConnection::forEachRow(
    const std::string& sql, const SqlRow& values, const std::function<void(const SqlRowView&)>& row)
{
    if (!m_db)
        return;
    Statement statement = prepared(m_db, sql, values);
    if (!statement)
        return;
    // One view serves the whole scan, as it reads whichever row the statement stands on. The next
    // step invalidates any string_view taken from it, so a callback must copy text it keeps.
    const SqlRowView view(statement.get());
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        row(view);
}

// Through the column's value: the sqlite3_column_* calls each enter and leave
// the connection, which a scan over a month of rows pays several times a row.
// The value is unprotected, which is safe because one thread at a time uses
// a connection (see the class).
std::optional<double> SqlRowView::number(int column) const
{
    sqlite3_value* value = sqlite3_column_value(m_statement, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_FLOAT:
        return sqlite3_value_double(value);
    case SQLITE_INTEGER:
        // Integers beyond 2^53 may be rounded here; integer() returns them exactly.
        return double(sqlite3_value_int64(value));
    default:
        return std::nullopt;
    }
}

std::optional<int64_t> SqlRowView::integer(int column) const
{
    sqlite3_value* value = sqlite3_column_value(m_statement, column);
    if (sqlite3_value_type(value) != SQLITE_INTEGER)
        return std::nullopt;
    return int64_t(sqlite3_value_int64(value));
}

std::optional<std::string_view> SqlRowView::text(int column) const
{
    sqlite3_value* value = sqlite3_column_value(m_statement, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!text)
        return std::string_view();
    return std::string_view(text, std::size_t(sqlite3_value_bytes(value)));
}

// SQLite turns autocommit off at BEGIN and on again at COMMIT or ROLLBACK, so 0 means a
// transaction is open.
bool SqliteConnection::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

void SqliteConnection::rollback()
{
    // Some errors, a full disk among them, can make SQLite roll back by itself, and a ROLLBACK
    // without a transaction is an error, hence the test.
    if (inTransaction())
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string SqliteConnection::lastError() const { return m_db ? sqlite3_errmsg(m_db) : "not open"; }

int SqliteConnection::lastErrorCode() const { return m_db ? sqlite3_errcode(m_db) : SQLITE_CANTOPEN; }

void SqliteConnection::bind(sqlite3_stmt* statement, const SqlRow& values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite counts parameters from 1, so values[0] goes to parameter 1. Parameters beyond the
        // end of `values` stay NULL.
        const int index = int(i) + 1;
        const SqlValue& value = values[i];
        if (const auto* integer = std::get_if<int64_t>(&value)) {
            sqlite3_bind_int64(statement, index, *integer);
        } else if (const auto* number = std::get_if<double>(&value)) {
            // SQLite turns a bound NaN into NULL, which would read back as absent; 0.0 keeps the
            // column a number.
            sqlite3_bind_double(statement, index, std::isfinite(*number) ? *number : 0.0);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            sqlite3_bind_text(statement, index, text->data(), int(text->size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, index);
        }
    }
}

} // namespace tarnel
