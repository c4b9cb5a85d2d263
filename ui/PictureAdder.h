// Learns the size of chosen picture files by decoding them on background
// threads, and hands them back in the order they were chosen, so the window
// never waits for a decoder. Files no decoder accepts are dropped silently.
#pragma once

#include <QObject>
#include <QSize>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <optional>

namespace qelvar::ui {

class PictureAdder : public QObject {
    Q_OBJECT
public:
    explicit PictureAdder(QObject* parent = nullptr);
    ~PictureAdder() override;

    // Queues the files behind any still being decoded.
    void add(const QStringList& paths);
    bool isBusy() const { return !m_queue.empty(); }

signals:
    // One decoded file, in the order the files were added.
    void pictureReady(const QString& path, QSize size);
    // Every queued file has been handed back or dropped.
    void finished();

private:
    struct Entry {
        QString path;
        bool done = false;
        std::optional<QSize> size;
    };
    void takeResult(std::uint64_t ticket, std::optional<QSize> size);

    QThreadPool m_decoders;
    std::deque<Entry> m_queue;
    std::uint64_t m_firstTicket = 0;   // ticket of m_queue.front()
};

// The picture's size as the kit decodes it, or nothing when it cannot.
std::optional<QSize> decodePictureSize(const QString& path);

}  // namespace qelvar::ui
