#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarnel {

class KitLabel;

// What the preview shows of one path, read off the main thread.
struct StoragePreviewContent {
    enum class Kind { image, text, facts };
    Kind kind = Kind::facts;
    std::string path;
    QImage image;            // scaled to fit the window's cap
    QSize imageSize;         // the image's own size
    QString text;            // at most the first 64 KB, decoded with replacement characters
    bool textCut = false;    // the file holds more than was read
    std::vector<std::pair<QString, QString>> facts; // label, value
    bool canOpen = false;    // a regular file or a folder the desktop can open

    static constexpr qint64 TextLimit = 64 * 1024;
    static constexpr int ImageCap = 1024;                 // the longer side shown, in pixels
    static constexpr qint64 ImageBytesLimit = 64 << 20;   // larger files are described, not decoded
    static constexpr qint64 ImagePixelLimit = 100000000;  // nor are images of more pixels than this

    // Reads the path without following a link at it; never throws.
    static StoragePreviewContent read(const std::string& path);
};

// The in-app preview, one window for the whole run: an image, the start of a
// text file, or the file's facts with an "Open" button. Nothing is opened with
// the desktop's handler unless the user presses "Open" (a handler may run things).
class StoragePreviewWindow : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<void(const std::string& path)>;

    explicit StoragePreviewWindow(QWidget* parent = nullptr);

    // Replaces what the window shows; the newest call wins over a slower earlier read.
    void preview(const std::string& path);
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Where the keyboard goes back to once the window closes: the widget the preview
    // was asked from, so its keys (Space for the next preview) work without a click.
    void setReturnFocus(QWidget* widget) { m_returnFocus = widget; }
    // Shows content read earlier (the gallery shows a made one).
    void showContent(StoragePreviewContent content) { present(std::move(content)); }

    const std::optional<StoragePreviewContent>& content() const { return m_content; }
    bool loading() const { return m_loading; }
    QPushButton* openButton() const { return m_open; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void present(StoragePreviewContent content);

    Opener m_opener;
    QPointer<QWidget> m_returnFocus;
    std::optional<StoragePreviewContent> m_content;
    bool m_loading = false;
    uint64_t m_generation = 0;
    KitLabel* m_title = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_image = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_factsPage = nullptr;
    QVBoxLayout* m_facts = nullptr;
    QPushButton* m_open = nullptr;
};

} // namespace tarnel
