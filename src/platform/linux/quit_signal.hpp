#pragma once
// A one-way "stop now" for a thread that waits on descriptors: the thread
// adds fd() to its wait and ends when it becomes readable.

namespace brivon::platform {

class QuitSignal {
public:
    QuitSignal();
    ~QuitSignal();
    QuitSignal(const QuitSignal&) = delete;
    QuitSignal& operator=(const QuitSignal&) = delete;

    // Readable once raised; -1 when the system refused a descriptor, in
    // which case the waiting thread only notices at the end of its wait.
    int fd() const { return fd_; }
    void raise();
    bool raised() const;

private:
    int fd_;
};

}  // namespace brivon::platform
