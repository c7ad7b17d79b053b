/*
 * Reads one path into a plain value and shows it in a window with three stacked pages: picture,
 * text or facts. preview() numbers the request and hands StoragePreviewContent::read() to
 * runOffMain(); the result comes back to present(), unless a newer request has been made
 * meanwhile. read() touches no widget, which is what lets it run off the main thread. It starts
 * from the facts page and moves to picture or text when that content could be had, so a failure
 * along the way still leaves something to show.
 */
#include "ui/storage/StoragePreviewWindow.h"

#include "app/DesktopOpeners.h"
#include "model/Format.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/storage/StorageWork.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

// "/a/b.txt" gives "b.txt"; a path without a slash is its own name, and one ending in a slash
// gives an empty name.
std::string previewName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Up to limit bytes from the start of a regular file, never through a link.
QByteArray readHead(const std::string& path, qint64 limit, bool* failed)
{
    QByteArray bytes;
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, and O_NONBLOCK
    // keeps a named pipe without a writer from holding the thread here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *failed = true;
        return bytes;
    }
    struct stat facts {};
    // Asked of the open descriptor, not of the path again, so the file checked is the file read
    // even if the path has been replaced since the caller's lstat().
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        *failed = true;
        return bytes;
    }
    bytes.resize(qsizetype(std::min<qint64>(limit, facts.st_size)));
    qsizetype got = 0;
    // read() may hand over fewer bytes than asked for, so it goes on until the buffer is full. A
    // file that shrank since fstat() ends the loop early.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    // Drops the tail that was sized for but not filled.
    bytes.resize(got);
    ::close(fd);
    return bytes;
}

QString when(int64_t seconds)
{
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::LongFormat);
}

} // namespace

// Works on the item itself: lstat() describes a link rather than its target. When even that fails,
// the result holds a name and the system's reason, with canOpen left false.
StoragePreviewContent StoragePreviewContent::read(const std::string& path)
{
    StoragePreviewContent content;
    content.path = path;
    const std::string name = previewName(path);
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        content.facts.push_back({ QStringLiteral("Name"), QString::fromUtf8(name) });
        content.facts.push_back({ QStringLiteral("Status"),
            QStringLiteral("Couldn't read this item: ") + QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.') });
        return content;
    }
    QMimeDatabase mimes;
    QMimeType type;
    QByteArray head;
    bool failed = false;
    if (S_ISREG(facts.st_mode)) {
        // One read serves two uses: the first 4096 bytes help to tell the type, and up to
        // TextLimit bytes become the text page. `failed` must start as false, because readHead()
        // sets it but does not clear it.
        head = readHead(path, std::max<qint64>(TextLimit, 4096), &failed);
        type = mimes.mimeTypeForFileNameAndData(QString::fromUtf8(name), head.left(4096));
    } else if (S_ISDIR(facts.st_mode)) {
        type = mimes.mimeTypeForName(QStringLiteral("inode/directory"));
    } else if (S_ISLNK(facts.st_mode)) {
        type = mimes.mimeTypeForName(QStringLiteral("inode/symlink"));
    }
    if (S_ISREG(facts.st_mode) && !failed) {
        // An image type stays in this branch even when it is too large or cannot be decoded; it
        // then falls back to the facts page, not to the text page.
        if (type.name().startsWith(QLatin1String("image/")) && facts.st_size <= ImageBytesLimit) {
            // A 50,000-byte picture is already whole in the 65,536-byte head and is used from
            // there; a larger one is read again in full.
            QByteArray all = facts.st_size <= head.size() ? head : readHead(path, facts.st_size, &failed);
            QBuffer buffer(&all);
            QImageReader reader(&buffer);
            // The size is asked for before decoding, so an image past the pixel limit is turned
            // away before memory is spent on its pixels.
            const QSize size = reader.size();
            // Widened to 64 bits before multiplying, since two int sides can overflow. 12000 x
            // 9000 makes 108,000,000 pixels and is refused.
            if (!failed && size.isValid() && qint64(size.width()) * size.height() <= ImagePixelLimit) {
                // Scaled down and not up: 4000 x 3000 becomes 1024 x 768, while 300 x 200 stays as
                // it is.
                QSize shown = size;
                if (std::max(size.width(), size.height()) > ImageCap)
                    shown = size.scaled(ImageCap, ImageCap, Qt::KeepAspectRatio);
                reader.setScaledSize(shown);
                QImage image = reader.read();
                if (!image.isNull()) {
                    content.kind = Kind::image;
                    content.image = std::move(image);
                    content.imageSize = size;
                }
            }
        } else if (type.inherits(QStringLiteral("text/plain"))) {
            // Types derived from text/plain come here too, so the page is not limited to files of
            // that exact type.
            QByteArray text = head.left(TextLimit);
            // A file of 70,000 bytes gives 65,536 bytes of text and sets the mark; one of exactly
            // 65,536 does not.
            content.textCut = facts.st_size > text.size();
            // A cut may split a character; the decoder's replacement shows it as one mark.
            content.text = QString::fromUtf8(text);
            content.kind = Kind::text;
        }
    }
    // Decided by the kind of item alone: links, sockets and devices get no "Open", while a file
    // whose contents could not be read still does.
    content.canOpen = S_ISREG(facts.st_mode) || S_ISDIR(facts.st_mode);
    content.facts.push_back({ QStringLiteral("Name"), QString::fromUtf8(name) });
    // The type is still invalid for items that are no file, folder or link, such as a socket, and
    // these show as "Other".
    content.facts.push_back({ QStringLiteral("Kind"), type.isValid() ? type.comment() : QStringLiteral("Other") });
    if (S_ISREG(facts.st_mode))
        content.facts.push_back({ QStringLiteral("Size"), QString::fromStdString(bytesText(double(facts.st_size), true)) });
    content.facts.push_back({ QStringLiteral("Modified"), when(facts.st_mtim.tv_sec) });
    const auto slash = path.rfind('/');
    // For "/etc" the part before the slash is empty, so the root is written out.
    content.facts.push_back({ QStringLiteral("Where"), QString::fromUtf8(slash == 0 ? "/" : path.substr(0, slash)) });
    return content;
}

void StoragePreviewWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape closes it, as it closes other passing windows, whichever part has
    // the focus (the text page passes the key on).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Hands the keyboard back once. The pointer clears itself if the widget was destroyed meanwhile,
// and a hidden widget is passed over; forgetting it afterwards keeps a later close from using an
// old target.
void StoragePreviewWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (QWidget* back = m_returnFocus.data(); back && back->isVisible()) {
        back->window()->activateWindow();
        back->setFocus(Qt::OtherFocusReason);
    }
    m_returnFocus.clear();
}

// Qt::Window keeps this a window of its own even when it has a parent.
StoragePreviewWindow::StoragePreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Preview"));
    resize(720, 560);
    auto column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_title = new KitLabel({}, 15, QFont::DemiBold);
    m_title->setElided(true);
    m_title->setElideMode(Qt::ElideMiddle);
    column->addWidget(m_title);
    m_pages = new QStackedWidget;
    m_image = new QLabel;
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setTextFormat(Qt::PlainText);
    m_pages->addWidget(m_image);
    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = kitFont(12);
    fixed.setFamily(QStringLiteral("monospace"));
    // The hint lets Qt pick another fixed-width font where no family goes by that name.
    fixed.setStyleHint(QFont::Monospace);
    m_text->setFont(fixed);
    m_pages->addWidget(m_text);
    m_factsPage = new QWidget;
    auto factsColumn = new QVBoxLayout(m_factsPage);
    factsColumn->setContentsMargins(0, 0, 0, 0);
    factsColumn->setSpacing(8);
    // The rows have a layout of their own inside the page, so present() can empty it without
    // touching the "Open" button below.
    m_facts = new QVBoxLayout;
    m_facts->setSpacing(6);
    factsColumn->addLayout(m_facts);
    m_open = new QPushButton(QStringLiteral("Open"));
    m_open->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_content is empty until the first result arrives. The opener is looked up at the click, so
    // one set after construction counts.
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (!m_content || !m_content->canOpen)
            return;
        if (m_opener)
            m_opener(m_content->path);
        else
            DesktopOpeners::openWithDefaultApp(m_content->path);
    });
    factsColumn->addWidget(m_open, 0, Qt::AlignLeft);
    factsColumn->addStretch(1);
    m_pages->addWidget(m_factsPage);
    column->addWidget(m_pages, 1);
}

void StoragePreviewWindow::preview(const std::string& path)
{
    // If A takes number 1 and B takes 2 before A is read, A's result finds 2 here and is dropped;
    // m_loading stays true until B arrives.
    const uint64_t generation = ++m_generation;
    m_loading = true;
    // The name changes at once, while the page keeps its earlier content until present() runs.
    m_title->setText(QString::fromUtf8(previewName(path)));
    setWindowTitle(outsideText(QString::fromUtf8(previewName(path))));
    runOffMain(
        this, [path] { return StoragePreviewContent::read(path); },
        [this, generation](StoragePreviewContent content) {
            if (generation != m_generation)
                return;
            present(std::move(content));
        });
}

void StoragePreviewWindow::present(StoragePreviewContent content)
{
    m_loading = false;
    m_content = std::move(content);
    // takeAt() gives up the layout's ownership, so the item is deleted here and its widget
    // separately. Without this, rows of the last preview would stay above the new ones.
    while (QLayoutItem* item = m_facts->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    switch (m_content->kind) {
    case StoragePreviewContent::Kind::image:
        m_image->setPixmap(QPixmap::fromImage(m_content->image));
        m_pages->setCurrentWidget(m_image);
        break;
    case StoragePreviewContent::Kind::text:
        // The ellipsis goes into the view alone; m_content->text stays as it was read.
        m_text->setPlainText(m_content->textCut ? m_content->text + QStringLiteral("\n\u2026") : m_content->text);
        m_pages->setCurrentWidget(m_text);
        break;
    case StoragePreviewContent::Kind::facts:
        for (const auto& [label, value] : m_content->facts) {
            auto row = new QWidget;
            auto line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto caption = new KitLabel(label, 12, QFont::Normal, Palette::secondaryText());
            // One width for the captions lines the values up in a column.
            holdScaledWidth(caption, 90);
            line->addWidget(caption, 0, Qt::AlignTop);
            auto text = new KitLabel(value, 12);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(text, 1);
            m_facts->addWidget(row);
        }
        m_open->setVisible(m_content->canOpen);
        m_pages->setCurrentWidget(m_factsPage);
        break;
    }
}

} // namespace tarnel
