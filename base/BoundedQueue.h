#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vizmo {

// A thread-safe message queue with a fixed number of slots. Producers on any
// thread put messages (a 16-bit identifier and a copy of a value); one consumer
// takes them in the order they were put. A full queue refuses new messages:
// TryPut drops them at once, PutWait gives the consumer a while to make room.
// Every refused message is counted, so a window or a test can tell that
// something was lost.
namespace detail {

// First-in first-out storage that grows in place and then reuses its slots:
// a queue of large records (a measurement is most of a kilobyte) would
// otherwise allocate and free one node per message.
template <class T>
class Ring {
  public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    T& front() { return *slots_[head_]; }
    void pop_front() {
        slots_[head_].reset();
        head_ = (head_ + 1) % slots_.size();
        --count_;
    }
    template <class... Args>
    void emplace_back(Args&&... args) {
        if (count_ == slots_.size()) Grow();
        slots_[(head_ + count_) % slots_.size()].emplace(std::forward<Args>(args)...);
        ++count_;
    }

  private:
    void Grow() {
        std::vector<std::optional<T>> bigger(std::max<size_t>(16, slots_.size() * 2));
        for (size_t i = 0; i < count_; ++i) {
            std::optional<T>& slot = slots_[(head_ + i) % slots_.size()];
            bigger[i].emplace(std::move(*slot));
        }
        slots_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<std::optional<T>> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace detail

template <class T>
class BoundedQueue {
  public:
    struct Message {
        uint16_t id;
        T value;
    };

    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {
        if (capacity == 0) throw std::invalid_argument("BoundedQueue needs at least one slot");
    }

    BoundedQueue(const BoundedQueue&) = delete;
    BoundedQueue& operator=(const BoundedQueue&) = delete;

    // Puts a message if there is room; otherwise (or once closed) drops it.
    bool TryPut(uint16_t id, T value) {
        std::unique_lock lock(mutex_);
        if (closed_ || items_.size() >= capacity_) {
            lock.unlock();
            ++dropped_;
            return false;
        }
        return PushAndNotify(lock, id, std::move(value));
    }

    // Puts a message, waiting up to `timeout` for room, for messages that must
    // not be lost. Returns false (the message is dropped) when the queue is
    // still full after the time-out or is closed while waiting.
    bool PutWait(uint16_t id, T value, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!notFull_.wait_for(lock, timeout,
                               [&] { return closed_ || items_.size() < capacity_; }) ||
            closed_) {
            lock.unlock();
            ++dropped_;
            return false;
        }
        return PushAndNotify(lock, id, std::move(value));
    }

    std::optional<Message> TryTake() {
        std::unique_lock lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<Message> m(std::move(items_.front()));
        items_.pop_front();
        lock.unlock();
        notFull_.notify_one();
        return m;
    }

    // Hands queued messages to `handler(Message&&)` in order, on the calling
    // thread and without holding the lock (so the handler may put into this
    // queue, or block, without deadlocking producers). Takes at most `max`
    // messages and never more than were queued when the call began, so a busy
    // producer cannot keep a window's event handler running forever; messages
    // put meanwhile wait for the next call. If the handler throws, the message
    // being handled is lost and the rest stay queued. Returns how many were
    // handled.
    template <class F>
    size_t Drain(F&& handler, size_t max = SIZE_MAX) {
        size_t limit;
        {
            std::lock_guard lock(mutex_);
            limit = std::min(max, items_.size());
        }
        size_t handled = 0;
        while (handled < limit) {
            std::optional<Message> m = TryTake();
            if (!m) break;
            ++handled;
            handler(std::move(*m));
        }
        return handled;
    }

    // Blocks until a message is queued, the queue is closed or `timeout`
    // passes. Returns true when a message is waiting.
    bool WaitNotEmpty(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        notEmpty_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
        return !items_.empty();
    }

    // Refuses further messages and wakes every waiting producer and consumer.
    // Messages already queued can still be taken.
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        notFull_.notify_all();
        notEmpty_.notify_all();
    }

    bool IsClosed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Called after each successful put, on the producer's thread (any thread)
    // and outside the lock, e.g. for a window to schedule a Drain on its own
    // thread. Calls already under way may still use the previous hook.
    void SetNotify(std::function<void()> notify) {
        auto hook =
            notify ? std::make_shared<const std::function<void()>>(std::move(notify)) : nullptr;
        std::lock_guard lock(mutex_);
        notify_ = std::move(hook);
    }

    size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

    size_t capacity() const { return capacity_; }

    // Messages refused so far (full or closed).
    uint64_t droppedCount() const { return dropped_.load(); }

  private:
    bool PushAndNotify(std::unique_lock<std::mutex>& lock, uint16_t id, T&& value) {
        items_.emplace_back(Message{id, std::move(value)});
        std::shared_ptr<const std::function<void()>> hook = notify_;
        lock.unlock();
        notEmpty_.notify_one();
        if (hook) (*hook)();
        return true;
    }

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable notFull_;
    std::condition_variable notEmpty_;
    detail::Ring<Message> items_;
    bool closed_ = false;
    std::atomic<uint64_t> dropped_{0};
    std::shared_ptr<const std::function<void()>> notify_;
};

}  // namespace vizmo
