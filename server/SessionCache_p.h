#pragma once
// Values the server read from the database, kept in memory for a short
// time: the sessions by their token's digest, the rights by user and
// program. Each is good for `ageMs` from the moment its read began; at
// most `maxEntries` are kept, the oldest read dropped first. The lock is
// held only inside these calls, never across a database call.
#include <QHash>
#include <QMutex>
#include <QString>
#include <chrono>
#include <list>
#include <optional>

template <class V>
class TAgedMap {
public:
    TAgedMap(qint64 ageMs, int maxEntries) : m_ageMs(ageMs), m_max(qMax(1, maxEntries)) {}

    bool Enabled() const { return m_ageMs > 0; }

    // Taken before the database read whose value goes to Put: a drop in
    // between (a log-out, a block) keeps that value, read before it, out.
    struct TTicket {
        quint64 generation = 0;
        qint64 atMs = 0;
    };
    TTicket Ticket() const {
        QMutexLocker lock(&m_mutex);
        return TTicket{m_generation, NowMs()};
    }

    std::optional<V> Find(const QString& key) const {
        if (!Enabled()) return std::nullopt;
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.constFind(key);
        if (it == m_entries.constEnd() || NowMs() - it->readAtMs >= m_ageMs) return std::nullopt;
        return it->value;
    }

    void Put(const QString& key, V value, const TTicket& ticket) {
        if (!Enabled()) return;
        QMutexLocker lock(&m_mutex);
        if (ticket.generation != m_generation) return;
        auto it = m_entries.find(key);
        if (it != m_entries.end()) m_order.erase(it->place);
        m_order.push_back(key);
        m_entries.insert(key, TEntry{std::move(value), ticket.atMs, std::prev(m_order.end())});
        while (m_entries.size() > m_max) {
            m_entries.remove(m_order.front());
            m_order.pop_front();
        }
    }

    // Changes a kept value in place; `change` says whether it did.
    template <class F>
    bool Change(const QString& key, F change) {
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.find(key);
        return it != m_entries.end() && change(it->value);
    }

    void Drop(const QString& key) {
        QMutexLocker lock(&m_mutex);
        ++m_generation;
        auto it = m_entries.find(key);
        if (it == m_entries.end()) return;
        m_order.erase(it->place);
        m_entries.erase(it);
    }

    void Clear() {
        QMutexLocker lock(&m_mutex);
        ++m_generation;
        m_entries.clear();
        m_order.clear();
    }

    int Size() const {
        QMutexLocker lock(&m_mutex);
        return m_entries.size();
    }

private:
    static qint64 NowMs() {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    struct TEntry {
        V value;
        qint64 readAtMs;
        std::list<QString>::iterator place;
    };
    const qint64 m_ageMs;
    const int m_max;
    mutable QMutex m_mutex;
    quint64 m_generation = 0;
    QHash<QString, TEntry> m_entries;
    std::list<QString> m_order;   // oldest read first
};
