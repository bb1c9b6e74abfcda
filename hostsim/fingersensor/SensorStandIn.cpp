// A stand-in of the vendor fingerprint sensor libraries: one source built as
// five DLLs under the vendors' names, each with the exports of its .def
// file. The sensor is scripted by the text file named by the environment
// value HOSTSIM_SENSOR (see hostsim/README.md); beside it the stand-in keeps
// the drive's hidden block (<script>.block), its own state across loads and
// processes (<script>.state) and a log of the calls (<script>.log), which
// never holds a template, a key, the set-up text or the login value.
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Exported by name through the .def file of each library.
#define SENSOR_API extern "C" int __stdcall

namespace {

constexpr int kBlockBytes = 5632;
constexpr int kTemplateLength = 400;
constexpr size_t kKeyPositions[8] = {3, 17, 42, 99, 256, 1024, 4096, 9000};

std::atomic<bool> g_abort{false};
int g_capturedFinger = 0;

std::string ScriptPath()
{
    char path[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableA("HOSTSIM_SENSOR", path, MAX_PATH);
    return length && length < MAX_PATH ? std::string(path) : std::string("sensor.txt");
}

// The script: one "key value..." line each.
struct Script {
    std::vector<std::string> captures;  // finger 1-10, f failure, x aborted, w wait for abort, long
    std::vector<int> quality;           // mode-17 values in turn; then 255
    std::vector<int> merges;            // GenFeature answers forced in turn; then by the samples
    int openAnswer = 1;
    uint8_t drive[20] = {1, 0, 'E'};
    uint8_t key[8] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0x0F};

    static Script Load()
    {
        Script script;
        std::ifstream in(ScriptPath());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string name, word;
            words >> name;
            if (name == "captures")
                while (words >> word)
                    script.captures.push_back(word);
            else if (name == "quality")
                while (words >> word)
                    script.quality.push_back(std::atoi(word.c_str()));
            else if (name == "merge")
                while (words >> word)
                    script.merges.push_back(std::atoi(word.c_str()));
            else if (name == "open")
                words >> script.openAnswer;
            else if (name == "drive") {
                int a = 0, b = 0;
                std::string letters;
                words >> a >> b >> letters;
                std::memset(script.drive, 0, sizeof(script.drive));
                script.drive[0] = uint8_t(a);
                script.drive[1] = uint8_t(b);
                for (size_t i = 0; i < letters.size() && i < 18; ++i)
                    script.drive[2 + i] = uint8_t(letters[i]);
            } else if (name == "key") {
                for (int i = 0; i < 8 && (words >> word); ++i)
                    script.key[i] = uint8_t(std::strtoul(word.c_str(), nullptr, 16));
            }
        }
        return script;
    }
};

// What outlives a load of the library: positions in the script, the area's
// state and the first login value seen.
struct State {
    int capture = 0, quality = 0, merge = 0, login = 0;
    unsigned long value = 0;
    bool valueSeen = false;

    static State Load()
    {
        State state;
        std::ifstream in(ScriptPath() + ".state");
        int seen = 0;
        in >> state.capture >> state.quality >> state.merge >> state.login >> seen >> state.value;
        state.valueSeen = seen != 0;
        return state;
    }
    void Save() const
    {
        std::ofstream out(ScriptPath() + ".state", std::ios::trunc);
        out << capture << ' ' << quality << ' ' << merge << ' ' << login << ' ' << (valueSeen ? 1 : 0) << ' '
            << value << '\n';
    }
};

void Log(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::ofstream out(ScriptPath() + ".log", std::ios::app);
    char module[MAX_PATH] = {};
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&Log), &self);
    ::GetModuleFileNameA(self, module, MAX_PATH);
    const char* name = std::strrchr(module, '\\');
    out << (name ? name + 1 : module) << ' ' << line << '\n';
}

void FillTemplate(uint8_t* templ, int finger)
{
    std::memset(templ, 0, 512);
    templ[0] = 'F';
    templ[1] = 'P';
    templ[2] = uint8_t(finger);
    for (int i = 3; i < kTemplateLength; ++i)
        templ[i] = uint8_t(finger * 31 + i);
}

bool IsTemplateOf(const uint8_t* templ, int finger)
{
    return templ[0] == 'F' && templ[1] == 'P' && templ[2] == finger && finger >= 1 && finger <= 10;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

SENSOR_API LTTSS500OpenSensor()
{
    const int answer = Script::Load().openAnswer;
    Log("LTTSS500OpenSensor -> %d", answer);
    return answer;
}

SENSOR_API LTTSS500SetMode(int mode, int* value, const char*)
{
    if (mode == 17) {
        const Script script = Script::Load();
        State state = State::Load();
        const size_t at = size_t(state.quality++);
        state.Save();
        *value = at < script.quality.size() ? script.quality[at] : 255;
    } else if (mode == 2 && value && *value == 0) {
        *value = 22;
    }
    Log("LTTSS500SetMode mode=%d value=%d", mode, value ? *value : 0);
    return 1;
}

SENSOR_API LTTSS500Extract(uint8_t* image, uint8_t* feature, uint8_t* templ, int* length, int timeoutMs)
{
    const Script script = Script::Load();
    if (timeoutMs == 0) {
        // The login-key capture: the drive's key in the feature buffer.
        std::memset(feature, 0, 9216);
        for (int i = 0; i < 8; ++i)
            feature[kKeyPositions[i]] = script.key[i];
        *length = 0;
        Log("LTTSS500Extract timeout=0 -> 1");
        return 1;
    }
    State state = State::Load();
    const size_t at = size_t(state.capture++);
    state.Save();
    const std::string token = at < script.captures.size() ? script.captures[at] : "f";
    int answer = -1;
    if (token == "x") {
        answer = -3;
    } else if (token == "w") {
        // Waits for a finger that never comes, until aborted (at most a minute).
        g_abort = false;
        for (int i = 0; i < 600 && !g_abort; ++i)
            ::Sleep(100);
        answer = g_abort ? -3 : -1;
    } else if (token != "f") {
        const bool tooLong = token == "long";
        const int finger = tooLong ? 1 : std::atoi(token.c_str());
        if (finger >= 1 && finger <= 10) {
            for (int i = 0; i < 22500; ++i)
                image[i] = uint8_t((i % 150) * finger + i / 150);
            FillTemplate(templ, finger);
            *length = tooLong ? 600 : kTemplateLength;
            g_capturedFinger = finger;
            answer = 1;
        }
    }
    Log("LTTSS500Extract timeout=%d -> %d", timeoutMs, answer);
    return answer;
}

SENSOR_API LTTSS500GenFeature(uint8_t** samples, uint8_t* templ, int* length)
{
    const Script script = Script::Load();
    State state = State::Load();
    const size_t at = size_t(state.merge++);
    state.Save();
    int answer = 1;
    if (at < script.merges.size() && script.merges[at] != 1) {
        answer = script.merges[at];
    } else {
        const int finger = samples[0][2];
        for (int i = 0; i < 3; ++i)
            if (!IsTemplateOf(samples[i], finger))
                answer = -111;
    }
    if (answer > 0) {
        FillTemplate(templ, samples[0][2]);
        *length = kTemplateLength;
    }
    Log("LTTSS500GenFeature -> %d", answer);
    return answer;
}

SENSOR_API LTTSS500Identify1(uint8_t* templ)
{
    g_capturedFinger = templ[0] == 'F' && templ[1] == 'P' ? templ[2] : 0;
    Log("LTTSS500Identify1");
    return 1;
}

SENSOR_API LTTSS500Identify2(const uint8_t* stored)
{
    const int answer = IsTemplateOf(stored, g_capturedFinger) ? 1 : 0;
    Log("LTTSS500Identify2 -> %d", answer);
    return answer;
}

SENSOR_API LTTSS500Identify3()
{
    Log("LTTSS500Identify3");
    return 1;
}

SENSOR_API LTTSS500AbortExtract()
{
    g_abort = true;
    Log("LTTSS500AbortExtract");
    return 1;
}

SENSOR_API HiddenAreaReadA(int first, int count, uint8_t* block)
{
    if (first != 0 || count != 11)
        return 0;
    std::memset(block, 0, kBlockBytes);
    std::ifstream in(ScriptPath() + ".block", std::ios::binary);
    in.read(reinterpret_cast<char*>(block), kBlockBytes);
    Log("HiddenAreaReadA %d %d -> 1", first, count);
    return 1;
}

SENSOR_API HiddenAreaWriteA(int first, int count, uint8_t* block)
{
    if (first != 0 || count != 11)
        return 0;
    const std::string path = ScriptPath() + ".block";
    {
        std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block), kBlockBytes);
        if (!out.flush())
            return 0;
    }
    const int answer = ::MoveFileExA((path + ".new").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
    Log("HiddenAreaWriteA %d %d -> %d", first, count, answer);
    return answer;
}

SENSOR_API GetLoginOutStatus()
{
    const int answer = State::Load().login;
    Log("GetLoginOutStatus -> %d", answer);
    return answer;
}

// 0x294 opens the area only with the key the sensor derives; 0x295 closes
// it. The login value must be the same in every call.
SENSOR_API LTTSS500GetMode(uint32_t value, uint32_t* operation, const uint8_t* key)
{
    const Script script = Script::Load();
    State state = State::Load();
    if (!state.valueSeen) {
        state.valueSeen = true;
        state.value = value;
    }
    int answer = 0;
    if (state.value == value && operation) {
        if (*operation == 0x294 && std::memcmp(key, script.key, 8) == 0) {
            state.login = 1;
            answer = 1;
        } else if (*operation == 0x295) {
            state.login = 0;
            answer = 1;
        }
    }
    state.Save();
    Log("LTTSS500GetMode op=0x%x -> %d", operation ? *operation : 0, answer);
    return answer;
}

SENSOR_API LTTGetDrive(uint8_t* record)
{
    std::memcpy(record, Script::Load().drive, 20);
    Log("LTTGetDrive");
    return 1;
}

// Bound but never called by the program.
SENSOR_API CheckDeviceStatus() { return 1; }
SENSOR_API LTTSS500Exist() { return 1; }
SENSOR_API LTTGetInquiry() { return 1; }
SENSOR_API LTTEnDES() { return 0; }
SENSOR_API LTTDeDES() { return 0; }
SENSOR_API LTTSentKey() { return 0; }
SENSOR_API LTTChangeKey() { return 0; }
SENSOR_API LTTAESCipher() { return 0; }
SENSOR_API LTTAESDeCipher() { return 0; }
SENSOR_API GetFullImage() { return 0; }
SENSOR_API HiddenAreaRead() { return 0; }
SENSOR_API HiddenAreaWrite() { return 0; }
