/*
 * Unit tests of BoundedQueue<T> covering delivery order, the drain limit, dropping and counting on
 * a full queue, notifications, timed puts, closing, and several producers feeding one consumer.
 * Each message carries a 16-bit id next to its value, and the tests read both back from TryTake or
 * through the Drain handler. The expected rules are that every failed put raises droppedCount,
 * whether it was refused, timed out or made after Close, and that only accepted puts call the
 * notify function.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/BoundedQueue.h"

namespace vizmo {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueueTest, DeliversInOrderAndDrainRespectsLimit) {
    BoundedQueue<int> q(10);
    // An empty queue gives no message rather than blocking.
    EXPECT_FALSE(q.TryTake().has_value());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.TryPut(static_cast<uint16_t>(100 + i), i));
    EXPECT_EQ(q.size(), 5u);

    auto first = q.TryTake();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, 100);
    EXPECT_EQ(first->value, 0);

    std::vector<int> seen;
    // With a limit of 2, Drain stops after two messages and returns how many it handled; without a
    // limit it takes the remaining two.
    EXPECT_EQ(q.Drain([&](BoundedQueue<int>::Message&& m) { seen.push_back(m.value); }, 2), 2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(q.Drain([&](BoundedQueue<int>::Message&& m) { seen.push_back(m.value); }), 2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.droppedCount(), 0u);
}

TEST(BoundedQueueTest, DrainTakesOnlyWhatWasQueuedWhenItStarted) {
    // A handler that puts back into the queue must not keep Drain going.
    BoundedQueue<int> q(10);
    q.TryPut(0, 1);
    q.TryPut(0, 2);
    std::vector<int> seen;
    EXPECT_EQ(q.Drain([&](BoundedQueue<int>::Message&& m) {
        seen.push_back(m.value);
        if (m.value < 10) q.TryPut(0, m.value + 10);
    }),
              2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    // The two values the handler put back, 11 and 12, are still queued.
    EXPECT_EQ(q.size(), 2u);
}

TEST(BoundedQueueTest, FullQueueDropsAndCountsAndNotifiesOnlySuccesses) {
    BoundedQueue<int> q(3);
    EXPECT_EQ(q.capacity(), 3u);
    int notified = 0;
    q.SetNotify([&] { ++notified; });
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(q.TryPut(0, i));
    // Two refused puts on a full queue of three: droppedCount goes to 2 while notified stays at 3.
    EXPECT_FALSE(q.TryPut(0, 99));
    EXPECT_FALSE(q.TryPut(0, 98));
    EXPECT_EQ(q.droppedCount(), 2u);
    EXPECT_EQ(notified, 3);

    std::vector<int> seen;
    q.Drain([&](BoundedQueue<int>::Message&& m) { seen.push_back(m.value); });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    // Draining frees the slots again, and the next accepted put notifies once more.
    EXPECT_TRUE(q.TryPut(0, 3));
    EXPECT_EQ(notified, 4);
}

TEST(BoundedQueueTest, PutWaitSucceedsWhenConsumerMakesRoom) {
    BoundedQueue<int> q(1);
    ASSERT_TRUE(q.TryPut(0, 1));
    std::thread consumer([&] {
        // The sleep makes PutWait start on a full queue; the 10 s limit only bounds a hung run.
        std::this_thread::sleep_for(50ms);
        q.TryTake();
    });
    EXPECT_TRUE(q.PutWait(0, 2, 10s));
    consumer.join();
    auto m = q.TryTake();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->value, 2);
    EXPECT_EQ(q.droppedCount(), 0u);
}

TEST(BoundedQueueTest, PutWaitGivesUpWhenNobodyMakesRoom) {
    BoundedQueue<int> q(1);
    ASSERT_TRUE(q.TryPut(0, 1));
    EXPECT_FALSE(q.PutWait(0, 2, 30ms));
    // A put that timed out counts as dropped, and the value already queued is untouched.
    EXPECT_EQ(q.droppedCount(), 1u);
    EXPECT_EQ(q.size(), 1u);
    EXPECT_EQ(q.TryTake()->value, 1);
}

TEST(BoundedQueueTest, CloseWakesWaitersAndRefusesNewMessages) {
    BoundedQueue<int> full(1);
    ASSERT_TRUE(full.TryPut(0, 1));
    BoundedQueue<int> empty(1);
    // Time-outs far beyond the test's run time: only Close can end these waits.
    auto producer = std::async(std::launch::async, [&] { return full.PutWait(0, 2, 1h); });
    auto consumer = std::async(std::launch::async, [&] { return empty.WaitNotEmpty(1h); });
    std::this_thread::sleep_for(20ms);
    full.Close();
    empty.Close();
    EXPECT_FALSE(producer.get());
    EXPECT_FALSE(consumer.get());
    EXPECT_TRUE(full.IsClosed());
    EXPECT_FALSE(full.TryPut(0, 3));
    // The PutWait ended by Close and the TryPut after it both count as dropped.
    EXPECT_EQ(full.droppedCount(), 2u);
    // What was queued before closing is still delivered.
    EXPECT_EQ(full.TryTake()->value, 1);
}

TEST(BoundedQueueTest, ManyProducersOneConsumerDeliverEachMessageOnceInProducerOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 10000;
    // Few slots, so producers really wait for the consumer.
    BoundedQueue<int> q(64);
    std::atomic<int> notified{0};
    q.SetNotify([&] { notified.fetch_add(1, std::memory_order_relaxed); });

    std::vector<std::thread> producers;
    std::atomic<int> failedPuts{0};
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                if (!q.PutWait(static_cast<uint16_t>(p), i, 10s)) ++failedPuts;
        });
    }

    std::vector<int> next(kProducers, 0);
    int received = 0;
    bool inOrder = true;
    // Stops early once a producer has failed, so the consumer cannot wait for messages that will
    // never come.
    while (received < kProducers * kPerProducer && failedPuts == 0) {
        if (!q.WaitNotEmpty(10s)) break;
        received += static_cast<int>(q.Drain([&](BoundedQueue<int>::Message&& m) {
            // next holds the value each producer id should send next. Any gap, repeat or
            // reordering within one producer clears inOrder, and so does an id out of range.
            if (m.id >= kProducers || m.value != next[m.id]) inOrder = false;
            if (m.id < kProducers) next[m.id] = m.value + 1;
        }));
    }
    q.Close();  // releases producers still waiting if the consumer gave up early
    for (auto& t : producers) t.join();

    EXPECT_EQ(failedPuts, 0);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, kProducers * kPerProducer);
    EXPECT_EQ(next, std::vector<int>(kProducers, kPerProducer));
    EXPECT_EQ(q.size(), 0u);
    // One notification for each accepted put, here every one of the 40000.
    EXPECT_EQ(notified.load(), kProducers * kPerProducer);
}

TEST(BoundedQueueTest, QueuedValuesAreIndependentCopies) {
    struct Report {
        int code;
        std::string text;
    };
    BoundedQueue<Report> q(4);
    Report r{7, "Adapter started"};
    ASSERT_TRUE(q.TryPut(0, r));
    // Changing the caller's object after the put must not change what the queue holds.
    r.text = "changed after put";
    auto m = q.TryTake();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->value.code, 7);
    EXPECT_EQ(m->value.text, "Adapter started");
}

}  // namespace
}  // namespace vizmo
