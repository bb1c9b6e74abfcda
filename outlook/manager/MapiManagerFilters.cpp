// The message filters: size, attachment size and delivery date decide
// whether a mail without a partner is copied to the other side.
#include "outlook/manager/ItemIdentity.h"
#include "outlook/manager/MapiManager.h"

#include "outlook/mapi/MapiLoader.h"

namespace mmapi_utils {

namespace {

constexpr IID kIidStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID kIidStreamDocfile = {MAPI_IID_ISTREAMDOCFILE_FIRST, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Null is accepted, so callers can free a value pointer whether or not the property read filled
// it.
void FreeMapi(void* buffer)
{
    if (buffer)
        GetMapi32Proxy()->MAPIFreeBuffer(buffer);
}

// Takes over the caller's reference: the stream is released on success and failure alike and must
// not be used afterwards. A failed Stat gives 0, so the attachment then adds nothing to the total.
std::uint64_t StreamSize(IStream* stream)
{
    STATSTG stat{};
    const std::uint64_t size = SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : 0;
    stream->Release();
    return size;
}

IStream* OpenAttachStream(IAttach* attachment, ULONG tag, const IID& iid)
{
    IStream* stream = nullptr;
    if (FAILED(attachment->OpenProperty(tag, const_cast<IID*>(&iid), 0, 0, reinterpret_cast<IUnknown**>(&stream))))
        return nullptr;
    return stream;
}

// A path on a drive of this computer ("C:\..."); network and device paths
// are never opened for a message's sake.
bool IsLocalDrivePath(const std::string& path)
{
    // "C:\" is the shortest path that gets through; "C:a.txt" fails on its third character and
    // "\\server\share" on its first. The cast is needed because isalpha is undefined for negative
    // char values.
    if (path.size() < 3 || !isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
        (path[2] != '\\' && path[2] != '/'))
        return false;
    const char root[] = {path[0], ':', '\\', '\0'};
    const UINT type = GetDriveTypeA(root);
    // A mapped network drive has a letter too, so the form of the path does not settle the matter;
    // the drive type does.
    return type != DRIVE_REMOTE && type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
}

} // namespace

// The attachment method decides where the bytes are looked for. Unreadable data and methods not
// handled here give 0, so 0 can mean unknown as well as empty.
std::uint64_t GetAttachmentSize(IAttach* attachment, LONG method)
{
    switch (method) {
    case ATTACH_BY_VALUE:
        if (IStream* stream = OpenAttachStream(attachment, PR_ATTACH_DATA_BIN, kIidStream))
            return StreamSize(stream);
        return 0;
    case ATTACH_BY_REF_ONLY: {
        SPropValue* value = nullptr;
        std::string path;
        // The path is copied out before the value is freed. A missing property leaves it empty,
        // which the drive check below turns into size 0.
        if (MapiGetOneProp(attachment, PR_ATTACH_PATHNAME_A, &value, 0) == S_OK && value->Value.lpszA)
            path = value->Value.lpszA;
        FreeMapi(value);
        if (!IsLocalDrivePath(path))
            return 0;
        Mapi32Proxy* mapi = GetMapi32Proxy();
        IStream* stream = nullptr;
        if (FAILED(mapi->OpenStreamOnFile(mapi->MAPIAllocateBuffer, mapi->MAPIFreeBuffer, STGM_READ,
                                          reinterpret_cast<LPTSTR>(path.data()), nullptr, &stream)) ||
            !stream)
            return 0;
        return StreamSize(stream);
    }
    case ATTACH_EMBEDDED_MSG:
    case ATTACH_OLE: {
        // Three attempts, the first that opens wins: the object data as a docfile stream, the
        // binary data as a docfile stream, then the object data as a plain stream.
        IStream* stream = OpenAttachStream(attachment, PR_ATTACH_DATA_OBJ, kIidStreamDocfile);
        if (!stream)
            stream = OpenAttachStream(attachment, PR_ATTACH_DATA_BIN, kIidStreamDocfile);
        if (!stream)
            stream = OpenAttachStream(attachment, PR_ATTACH_DATA_OBJ, kIidStream);
        return stream ? StreamSize(stream) : 0;
    }
    default:
        return 0;
    }
}

// A limit of 0 switches its test off. Size, attachments and date are tested in turn, and a failed
// test skips those after it; a property that cannot be read does not count against the mail.
bool MapiManager::PassesFilters(IMAPIFolder* folder, const MEntryID* id)
{
    const DWORD maxMessage = m_settings.GetMaxMessageSize();
    const DWORD maxAttachments = m_settings.GetMaxAttachmentSize();
    FILETIME limit{};
    BYTE after = 1;
    m_settings.GetDateFilter(&limit, &after);
    const ULONGLONG date = (static_cast<ULONGLONG>(limit.dwHighDateTime) << 32) | limit.dwLowDateTime;
    if (maxMessage == 0 && maxAttachments == 0 && date == 0)
        return true;
    IMessage* message = OpenMessage(folder, id, 0);
    if (!message)
        return true;
    bool passes = true;
    SPropValue* value = nullptr;
    // The limit itself still passes: with a limit of 1000, size 1000 is kept and 1001 is refused.
    // The cast keeps a size above 2 GB from reading as negative.
    if (maxMessage != 0 && MapiGetOneProp(message, PR_MESSAGE_SIZE, &value, 0) == S_OK &&
        static_cast<ULONG>(value->Value.l) > maxMessage)
        passes = false;
    FreeMapi(value);
    // Reset because the pointer is reused and freed again below; a stale one would be freed twice.
    value = nullptr;

    if (passes && maxAttachments != 0) {
        std::uint64_t total = 0;
        IMAPITable* table = nullptr;
        if (MapiGetOneProp(message, PR_HASATTACH, &value, 0) == S_OK && value->Value.b &&
            SUCCEEDED(message->GetAttachmentTable(0, &table)) && table) {
            SizedSPropTagArray(1, columns) = {1, {PR_ATTACH_NUM}};
            SRowSet* rows = nullptr;
            if (SUCCEEDED(MapiQueryAllRows(table, reinterpret_cast<SPropTagArray*>(&columns), nullptr, nullptr, 0,
                                           &rows))) {
                for (ULONG i = 0; i < rows->cRows; ++i) {
                    const SPropValue* number = RowColumn(rows->aRow[i], 0, PR_ATTACH_NUM);
                    IAttach* attachment = nullptr;
                    if (!number ||
                        FAILED(message->OpenAttach(static_cast<ULONG>(number->Value.l), nullptr, MAPI_BEST_ACCESS,
                                                   &attachment)) ||
                        !attachment)
                        continue;
                    SPropValue* method = nullptr;
                    // An unreadable method becomes 0, which GetAttachmentSize counts as size 0.
                    const LONG kind =
                        MapiGetOneProp(attachment, PR_ATTACH_METHOD, &method, 0) == S_OK ? method->Value.l : 0;
                    FreeMapi(method);
                    total += GetAttachmentSize(attachment, kind);
                    attachment->Release();
                }
                MapiFreeRows(rows);
            }
        }
        if (table)
            table->Release();
        FreeMapi(value);
        value = nullptr;
        if (total > maxAttachments)
            passes = false;
    }

    if (passes && date != 0 && MapiGetOneProp(message, PR_MESSAGE_DELIVERY_TIME, &value, 0) == S_OK) {
        const ULONGLONG delivered =
            (static_cast<ULONGLONG>(value->Value.ft.dwHighDateTime) << 32) | value->Value.ft.dwLowDateTime;
        // With a limit of 1000 and after set, 999 fails and 1000 passes; with after at 0, 1001
        // fails and 1000 passes. Both senses keep the limit itself.
        if (after ? delivered < date : delivered > date)
            passes = false;
    }
    FreeMapi(value);
    message->Release();
    return passes;
}

} // namespace mmapi_utils
