#pragma once
// An event repository that keeps its queues in memory, for the tests: the system has no
// concrete repository of its own. Each added session has a queue; a stored event goes to every
// queue the writer's flags select. A test may replace the store's output (Output) to feed
// GetEventDataEx and the poll with hand-made bytes.

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/rtl/string_list.h"
#include "remoting/server/ro_event_repository.h"

namespace vgl::srvtest {

class TMemoryEventRepository : public TROEventRepository {
public:
    explicit TMemoryEventRepository(TComponent* aOwner) : TROEventRepository(aOwner) { ListRepository(); }
    ~TMemoryEventRepository() override { UnlistRepository(); }

    /// Replaces DoGetEventData: writes into the stream, answers the count.
    std::function<std::int32_t(TStream& aTarget)> Output;
    /// Raised by DoRemoveSession when set.
    bool FailRemove = false;
    int Queued(const TGUID& aSessionID) {
        std::lock_guard lock(fLock);
        auto it = fQueues.find(aSessionID);
        return it == fQueues.end() ? -1 : int(it->second.size());
    }

protected:
    void DoStoreEventData(const TGUID& aSource, TStream& aData, bool aExcludeSender, bool aExcludeSessionList,
                          const String& aSessionList, const String&) override {
        TStringList list;
        list.SetText(aSessionList);
        std::vector<std::uint8_t> bytes(std::size_t(aData.GetSize()));
        aData.SetPosition(0);
        if (!bytes.empty())
            aData.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
        std::lock_guard lock(fLock);
        for (auto& [id, queue] : fQueues) {
            if (aExcludeSender && id == aSource)
                continue;
            const bool listed = list.IndexOf(GUIDToString(id)) >= 0;
            if (list.Count() > 0 && listed == aExcludeSessionList)
                continue;
            queue.push_back(bytes);
        }
    }
    std::int32_t DoGetEventData(const TGUID& aSessionID, TStream& aTarget) override {
        if (Output)
            return Output(aTarget);
        std::vector<std::vector<std::uint8_t>> events;
        {
            std::lock_guard lock(fLock);
            auto it = fQueues.find(aSessionID);
            if (it == fQueues.end())
                return 0;
            events.swap(it->second);
        }
        const std::int32_t count = std::int32_t(events.size());
        WriteLE(aTarget, std::uint32_t(count));
        for (const auto& e : events) {
            WriteLE(aTarget, std::uint32_t(e.size()));
            if (!e.empty())
                aTarget.WriteBuffer(e.data(), std::int64_t(e.size()));
        }
        return count;
    }
    void DoAddSessionWithListener(const TGUID& aSessionID, IROActiveEventServer*, const String&) override {
        std::lock_guard lock(fLock);
        fQueues[aSessionID];
    }
    void DoRemoveSession(const TGUID& aSessionID, const String&) override {
        if (FailRemove)
            throw EROException(u"remove failed");
        std::lock_guard lock(fLock);
        fQueues.erase(aSessionID);
    }

public:
    static void WriteLE(TStream& aTarget, std::uint32_t aValue) {
        const std::uint8_t b[4] = {std::uint8_t(aValue), std::uint8_t(aValue >> 8), std::uint8_t(aValue >> 16),
                                   std::uint8_t(aValue >> 24)};
        aTarget.WriteBuffer(b, 4);
    }

private:
    struct GuidLess {
        bool operator()(const TGUID& a, const TGUID& b) const { return std::memcmp(&a, &b, sizeof(TGUID)) < 0; }
    };
    std::mutex fLock;
    std::map<TGUID, std::vector<std::vector<std::uint8_t>>, GuidLess> fQueues;
};

} // namespace vgl::srvtest
