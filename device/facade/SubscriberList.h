#pragma once
// An ordered list of subscriber pointers that any number of walks (on one
// thread, nested through callbacks, or on several threads) can cross while
// entries are added and removed. Each walk keeps its own cursor; removing an
// entry moves every cursor past it back by one, so a walk goes on with the
// entry that followed the removed one and never calls it again. Entries
// appended during a walk are reached by it. The list's lock is held only to
// step and to change the list, never while a callback runs.
#include <algorithm>
#include <mutex>
#include <vector>

template <class T>
class SubscriberList {
public:
    // False when the pointer was already there (it is not added twice).
    bool Add(T* item)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (std::find(m_items.begin(), m_items.end(), item) != m_items.end())
            return false;
        m_items.push_back(item);
        return true;
    }

    // False when the pointer was not there.
    bool Remove(T* item)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find(m_items.begin(), m_items.end(), item);
        if (it == m_items.end())
            return false;
        const size_t index = static_cast<size_t>(it - m_items.begin());
        m_items.erase(it);
        for (size_t* cursor : m_cursors)
            if (*cursor > index)
                --*cursor;
        return true;
    }

    bool Contains(T* item)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
    }

    size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_items.size();
    }

    class Walk {
    public:
        explicit Walk(SubscriberList& list) : m_list(list)
        {
            std::lock_guard<std::mutex> lock(m_list.m_lock);
            m_list.m_cursors.push_back(&m_next);
        }
        ~Walk()
        {
            std::lock_guard<std::mutex> lock(m_list.m_lock);
            auto& cursors = m_list.m_cursors;
            cursors.erase(std::find(cursors.begin(), cursors.end(), &m_next));
        }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

        // The next entry, skipping nulls; null at the end.
        T* Next()
        {
            std::lock_guard<std::mutex> lock(m_list.m_lock);
            while (m_next < m_list.m_items.size()) {
                T* item = m_list.m_items[m_next++];
                if (item)
                    return item;
            }
            return nullptr;
        }

    private:
        SubscriberList& m_list;
        size_t m_next = 0;
    };

private:
    std::mutex m_lock;
    std::vector<T*> m_items;
    std::vector<size_t*> m_cursors;
};
