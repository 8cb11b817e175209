/*
 * Runs the client side of the collaboration protocol over one TCP connection: hello, login, then
 * poses, chat, events and locks. process drives it: it sends what is due, lets receive decode
 * arrived bytes into queue_, and drainQueue hands each queued message through dispatch to its
 * handler, which tells the consumer or the stream's streamers. Outgoing messages are built over
 * the shared output_ buffer, and sendMessage enciphers, frames and sends them. Callbacks may
 * re-enter the client and even close or reopen the connection, so closeConnection advances
 * generation_ and handlers compare it before going on after a callback. A failure leaves the
 * client halted until the next connect.
 */
#include "net/CColaborateClient_impl.h"

#include "net/CFieldValue.h"
#include "net/CMessageReader.h"
#include "net/CMessageWriter.h"
#include "net/IStreamer.h"
#include "net/IStreamerList.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Message types.
constexpr uint8_t kHello = 'h';
constexpr uint8_t kLogin = 'l';
constexpr uint8_t kPose = 'p';
constexpr uint8_t kKeepAlive = 'k';
constexpr uint8_t kChat = 'c';
constexpr uint8_t kEvent = 'e';
constexpr uint8_t kLock = 'L';
constexpr uint8_t kSubscribe = 'S';
constexpr uint8_t kQuit = 'q';
constexpr uint8_t kLoginAnswer = 'A';
constexpr uint8_t kUserRecords = 'J';
constexpr uint8_t kUserPoses = 'P';
constexpr uint8_t kServerChat = 'C';
constexpr uint8_t kTokenDefinitions = 'T';
constexpr uint8_t kLockOwners = 'M';
constexpr uint8_t kSnapshot = 's';
constexpr uint8_t kAnnouncement = 'V';

// Lock operations.
constexpr uint8_t kLockStrong = 1;
constexpr uint8_t kLockWeak = 2;
constexpr uint8_t kLockRelease = 3;
constexpr uint8_t kLockRefused = 4;
constexpr uint8_t kLockGranted = 5;
constexpr uint8_t kLockOwnerIs = 6;
constexpr uint8_t kLocksFree = 7;

// A bit of the flags byte in the server's hello; when set, handleHello raises the same onAttention
// callback as the frame decoder does.
constexpr uint8_t kAttentionFlag = 0x08;
// Handles travel as 16-bit numbers, and 0 is kept for a refused request, so 1 to 65535 are usable.
constexpr uint32_t kLargestLockHandle = 65535;

// The format must contain "%s": the search result is used unchecked, and replace throws when
// nothing was found. Only the first "%s" is filled in.
GString withDetail(const wchar_t* format, const std::string& detail)
{
    std::wstring text(format);
    const size_t at = text.find(L"%s");
    const GString wide = stringFromUtf8(detail);
    text.replace(at, 2, wide.text());
    return GString(text.c_str(), static_cast<int32_t>(text.size()));
}

// Position first, then the rotation as a scaled axis, six floats in all. readPose takes them in
// the same order, so the two must change together.
void putPose(CMessageWriter& writer, const CPose& pose)
{
    const float values[6] = {pose.position.x,   pose.position.y,   pose.position.z,
                             pose.scaledAxis.x, pose.scaledAxis.y, pose.scaledAxis.z};
    writer.putFloats(values, 6);
}

}  // namespace

// Holds a reference to the client for the length of a call. A callback may drop the owner's last
// reference, and without this one the client would be destroyed while its method is still running.
// The destructor may therefore delete the client, so it has to be the last thing to touch it;
// declaring it first in a method ensures that.
class CColaborateClient_impl::KeepAlive {
public:
    explicit KeepAlive(CColaborateClient_impl& client) : client_(client) { client_.AddRef(); }
    ~KeepAlive() { client_.Release(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    CColaborateClient_impl& client_;
};

ComRef<CColaborateClient_impl> CColaborateClient_impl::create(std::optional<CCipherKeys> keys,
                                                              CClientEnvironment environment)
{
    ComRef<CColaborateClient_impl> client;
    client.assign(new CColaborateClient_impl(std::move(keys), std::move(environment)));
    return client;
}

// lockRequests_ starts with one unused slot, so that a slot's index can serve as its handle and 0
// can mean refused. A seed of 0 asks the system for a random one; another value makes the random
// sequence repeatable. The first keep-alive interval lies between 2.000 and 7.999 seconds.
CColaborateClient_impl::CColaborateClient_impl(std::optional<CCipherKeys> keys, CClientEnvironment environment)
    : keys_(std::move(keys)),
      sendBuffer_(std::make_unique<std::array<uint8_t, kMaxWireFrame>>()),
      tokens_(std::move(environment.charge)),
      lockRequests_(1),
      clock_(std::move(environment.clock)),
      sendTimeout_(environment.sendTimeout),
      random_(environment.seed != 0 ? environment.seed : std::random_device{}())
{
    keepAliveInterval_ = 2.0 + static_cast<double>(random_() % 6000) * 0.001;
}

CColaborateClient_impl::~CColaborateClient_impl()
{
    wipeCredentials();
}

// Microseconds, from the environment's clock when one was given. Pose deadlines and keep-alive
// stamps both count in this unit.
int64_t CColaborateClient_impl::now() const
{
    return clock_ ? clock_() : Poco::Timestamp().epochMicroseconds();
}

void CColaborateClient_impl::report(int32_t level, const wchar_t* text)
{
    consumer_->onMessage(level, false, GString(text));
}

// consumer_ is kept pointing at something, with dummy_ standing in for null, which is why callers
// use it without a check.
void CColaborateClient_impl::setEventConsumer(IColaborateClientEvents* consumer)
{
    consumer_ = consumer != nullptr ? consumer : &dummy_;
}

bool CColaborateClient_impl::sendsInState() const
{
    return state_ == kConnected || state_ == kReadyToLogin || state_ == kLoginSent || state_ == kLoggedIn;
}

// The connection object is created on the first connect and reused afterwards; a later connect
// first closes the old session, with a goodbye if possible. Without cipher keys no connection is
// made and the client goes straight to kFailed. Otherwise this only starts the attempt:
// pollConnect notices its outcome later.
void CColaborateClient_impl::connect(const wchar_t* host, int32_t port)
{
    KeepAlive hold(*this);
    host_ = host;
    port_ = port;
    if (connection_)
        closeConnection(true);
    if (!connection_ && keys_)
        connection_ = createTcpConnection(sendTimeout_);
    sessionId_ = 0;
    if (connection_ && keys_) {
        connection_.get()->connect(host_.text(), port_);
        state_ = kConnecting;
        helloSent_ = false;
        report(IColaborateClientEvents::kLevelProgress, L"Connecting to server...");
        return;
    }
    state_ = kFailed;
    consumer_->onConnectionStatus(false);
    report(IColaborateClientEvents::kLevelProgress, L"Failed to connect to server.");
}

// Carries the TCP layer's outcome over into state_, and does nothing outside kConnecting, so each
// attempt is reported once. getState, sendMessage and process all call it, which means that even
// asking for the state can run consumer callbacks.
void CColaborateClient_impl::pollConnect()
{
    if (state_ != kConnecting || !connection_)
        return;
    const int32_t tcpState = connection_.get()->getState();
    if (tcpState == CTcpConnection_impl::kConnected) {
        state_ = kConnected;
        report(IColaborateClientEvents::kLevelProgress, L"Connected to the server.");
    } else if (tcpState == CTcpConnection_impl::kFailed) {
        state_ = kFailed;
        consumer_->onConnectionStatus(false);
        report(IColaborateClientEvents::kLevelProgress, L"Failed to connect to server.");
    }
}

int32_t CColaborateClient_impl::getState()
{
    KeepAlive hold(*this);
    pollConnect();
    return state_;
}

GString CColaborateClient_impl::getHost()
{
    return connection_ ? connection_.get()->getHost() : GString();
}

int32_t CColaborateClient_impl::getPort()
{
    return connection_ ? connection_.get()->getPort() : 0;
}

// Overwrites the characters with random values before the memory is given back, as clear alone
// would leave the text in place. The vectors end up empty, without even a terminator, which
// sendLogin allows for.
void CColaborateClient_impl::wipeCredentials()
{
    for (std::vector<wchar_t>& text : credentials_) {
        for (wchar_t& unit : text)
            unit = static_cast<wchar_t>(random_() % 0xFFFF);
        text.clear();
        text.shrink_to_fit();
    }
}

// Brings the client back to kIdle and drops everything tied to the session: undecoded bytes,
// queued messages, both token tables and waiting credentials, which have to be given again for the
// next login. The last pose is kept and goes out with that login.
void CColaborateClient_impl::closeConnection(bool quit)
{
    KeepAlive hold(*this);
    // Advanced before any callback, so that a handler further up the stack sees that its
    // connection is gone and stops.
    ++generation_;
    if (connection_) {
        // The goodbye needs a hello before it, since sendMessage refuses anything else as the
        // first message. It is sent with failOnError off, because a failure would otherwise come
        // back into closeConnection through failWithStatus.
        if (quit && helloSent_ && connection_.get()->getState() == CTcpConnection_impl::kConnected) {
            CMessageWriter writer(kQuit, output_);
            writer.putByte(0);
            sendMessage(writer, false);
        }
        connection_.get()->close();
    }
    consumer_->onConnectionStatus(false);
    state_ = kIdle;
    sessionId_ = 0;
    decoder_.reset();
    queue_.clear();
    helloSent_ = false;
    credentialsPending_ = false;
    wipeCredentials();
    halted_ = false;
    firstMessage_ = true;
    tableA_.reset();
    tableB_.reset();
    output_.reset();
    tokens_.clear();
    report(IColaborateClientEvents::kLevelProgress, L"Have disconnected from the server.");
}

// Closes without a goodbye. closeConnection clears halted_, so it has to run before the flag is
// set here. breakOut_ makes a running drainQueue stop, and later process calls answer false until
// a connect clears halted_.
void CColaborateClient_impl::failWithStatus(int32_t status)
{
    closeConnection(false);
    // Halted before the consumer hears of it, so that a connect from within the callback starts afresh.
    halted_ = true;
    breakOut_ = true;
    consumer_->onDisconnected(status);
}

// The single way out for messages. It checks the state, content and length, enciphers the bytes,
// escapes them and sends them as one frame. False means nothing usable was sent; with failOnError
// set, a network error has by then closed the connection and told the consumer, so callers must
// look at the state again before going on.
bool CColaborateClient_impl::sendMessage(CMessageWriter& writer, bool failOnError)
{
    pollConnect();
    if (!connection_) {
        writer.abandon();
        report(IColaborateClientEvents::kLevelError, L"Cannot send: there is no connection.");
        return false;
    }
    if (!sendsInState()) {
        writer.abandon();
        return false;
    }
    std::vector<uint8_t>& bytes = writer.bytes();
    if (!writer.valid()) {
        writer.abandon();
        report(IColaborateClientEvents::kLevelError,
               L"Message not sent: it holds text with a lone surrogate or a value the collaboration wire does not carry.");
        return false;
    }
    // The two bytes appended below count towards the limit: with the 10240 named in the report,
    // 10238 bytes still pass and 10239 are refused. The limit also bounds what is written into the
    // fixed sendBuffer_.
    if (bytes.size() + 2 > kMaxWireMessage) {
        writer.abandon();
        report(IColaborateClientEvents::kLevelError, L"Message not sent: it is longer than 10240 bytes.");
        return false;
    }
    size_t clear = 0;
    // The first message of a connection must be the hello, and its first three bytes, the type and
    // CR LF, stay unenciphered. Later messages are enciphered from their first byte.
    if (firstMessage_) {
        if (bytes.size() < 3 || bytes[0] != kHello || bytes[1] != 0x0D || bytes[2] != 0x0A) {
            writer.abandon();
            report(IColaborateClientEvents::kLevelError, L"Message not sent: the first message must be the hello.");
            return false;
        }
        clear = 3;
    }
    // A random value from 0 to 0x7FFF, low byte first, closes each message before it is
    // enciphered.
    const auto trailing = static_cast<uint16_t>(random_() & 0x7FFF);
    bytes.push_back(static_cast<uint8_t>(trailing & 0xFF));
    bytes.push_back(static_cast<uint8_t>(trailing >> 8));
    encipherMessage(keys_->sendKey, keys_->sendIV, bytes.data() + clear, bytes.size() - clear);
    uint8_t* frame = sendBuffer_->data();
    // Two zero bytes end a frame, so runs of zeros inside it must be escaped first. This has to
    // follow the enciphering, which can itself produce zeros; the terminator is added last,
    // unescaped.
    size_t length = escapeZeroRuns(bytes.data(), bytes.size(), frame);
    frame[length++] = 0;
    frame[length++] = 0;
    GString failure;
    try {
        connection_.get()->send(frame, length);
        // Cleared only once the send has succeeded; closeConnection sets it again for the next
        // connection.
        firstMessage_ = false;
        return true;
    } catch (const Poco::Net::NetException& error) {
        failure = withDetail(L"Had network error sending: %s\nDisconnecting from network.", error.displayText());
    } catch (const Poco::Exception& error) {
        failure = withDetail(L"Had network error sending: %s\nDisconnecting from network.", error.displayText());
    } catch (const std::exception& error) {
        failure = withDetail(L"Had network error sending: %s\nDisconnecting from network.", error.what());
    }
    report(IColaborateClientEvents::kLevelError, failure.text());
    if (failOnError)
        failWithStatus(kStatusNetworkError);
    return false;
}

// CR LF right after the type is what sendMessage checks for in a first message. The random byte
// runs from 1 to 255 and is never 0. Only the low 16 bits of the port are sent, so 70000 would go
// out as 4464.
void CColaborateClient_impl::sendHello()
{
    CMessageWriter writer(kHello, output_);
    writer.putByte(0x0D);
    writer.putByte(0x0A);
    writer.putByte(kProtocolVersion);
    writer.putByte(static_cast<uint8_t>(1 + random_() % 255));
    writer.putWString(sceneName_.text());
    writer.putWString(host_.text());
    writer.putUInt16(static_cast<uint16_t>(port_));
    sendMessage(writer);
}

// Ignored once a login is under way or done. After a refusal the state is kReadyToLogin again, and
// new credentials are then sent at once. Null counts as empty text.
void CColaborateClient_impl::setCredentials(const wchar_t* first, const wchar_t* second, const wchar_t* third)
{
    KeepAlive hold(*this);
    if (state_ != kIdle && state_ != kConnecting && state_ != kConnected && state_ != kReadyToLogin)
        return;
    wipeCredentials();
    const wchar_t* texts[3] = {first, second, third};
    for (size_t i = 0; i < 3; ++i) {
        const wchar_t* text = texts[i] != nullptr ? texts[i] : L"";
        // The + 1 copies the terminator too, since sendLogin reads the vector as a C string.
        credentials_[i].assign(text, text + wideLength(text) + 1);
    }
    credentialsPending_ = true;
    if (state_ == kReadyToLogin)
        sendLogin();
}

// Uses the credentials up: they are wiped before the send, so a refused login needs a new
// setCredentials call.
void CColaborateClient_impl::sendLogin()
{
    CMessageWriter writer(kLogin, output_);
    for (const std::vector<wchar_t>& text : credentials_)
        writer.putWString(text.empty() ? L"" : text.data());
    putPose(writer, pose_);
    wipeCredentials();
    credentialsPending_ = false;
    const bool sent = sendMessage(writer);
    // The shared output buffer held the login text, so it is zeroed whatever came of the send.
    std::fill(writer.bytes().begin(), writer.bytes().end(), uint8_t{0});
    // The state is tested again because a failed send, or a callback during it, may have closed
    // the connection.
    if (sent && state_ == kReadyToLogin)
        state_ = kLoginSent;
}

void CColaborateClient_impl::sendPose()
{
    CMessageWriter writer(kPose, output_);
    putPose(writer, pose_);
    sendMessage(writer);
}

void CColaborateClient_impl::setPose(const Point3<float>& position, const Rotation& orientation)
{
    KeepAlive hold(*this);
    pose_.position = position;
    pose_.scaledAxis = rotationToScaledAxis(orientation);
    posePending_ = true;
    sendPoseIfDue();
}

// Limits the pose rate. Poses set before the deadline overwrite each other in pose_, and only the
// latest goes out once the deadline has passed; process calls this each time so that the last one
// is not left waiting. Before login the pose simply stays pending.
void CColaborateClient_impl::sendPoseIfDue()
{
    if (state_ != kLoggedIn || !posePending_)
        return;
    const int64_t time = now();
    if (time < poseDeadline_)
        return;
    poseDeadline_ = time + kPoseIntervalMicroseconds;
    posePending_ = false;
    sendPose();
}

// A stamp of 0 means no hello has been sent yet. The difference is turned from microseconds into
// seconds: with an interval of 2.5, a gap of 2,600,000 gives 2.6 and sends, while 2,400,000 does
// not. A new random interval is drawn after each one.
void CColaborateClient_impl::sendKeepAlive()
{
    if (!sendsInState() || keepAliveStamp_ == 0)
        return;
    const int64_t time = now();
    if (static_cast<double>(time - keepAliveStamp_) * 1e-6 < keepAliveInterval_)
        return;
    keepAliveStamp_ = time;
    keepAliveInterval_ = 2.0 + static_cast<double>(random_() % 6000) * 0.001;
    CMessageWriter writer(kKeepAlive, output_);
    writer.putInt64(time);
    sendMessage(writer);
}

// The texts are joined without a separator, so "ab" and "c" arrive as "abc". The leading 1 is the
// chat kind, the same one handleChat accepts.
void CColaborateClient_impl::sendChat(const std::vector<GString>& texts)
{
    KeepAlive hold(*this);
    if (state_ != kLoggedIn)
        return;
    std::wstring joined;
    for (const GString& text : texts)
        joined += text.text();
    CMessageWriter writer(kChat, output_);
    writer.putByte(1);
    writer.putWString(joined.c_str());
    sendMessage(writer);
}

// Refuses a value of type 0. The value is encoded for the version announced in the server's hello;
// one that cannot be encoded leaves the writer invalid, and sendMessage then reports it and
// answers false.
bool CColaborateClient_impl::sendEvent(const GString& stream, const GString& field, const CFieldValue& value)
{
    KeepAlive hold(*this);
    if (state_ != kLoggedIn || value.type == 0)
        return false;
    CMessageWriter writer(kEvent, output_);
    writer.putTokenByName(stream);
    writer.putTokenByName(field);
    encodeValue(writer, value, serverVersion_);
    return sendMessage(writer);
}

// A handle is an index into lockRequests_, so only answered slots at the end can go. With 1
// answered, 2 waiting and 3 answered, slot 3 is dropped and the next handle is 3 again; slot 1
// stays until 2 is answered. Slot 0 is never removed.
void CColaborateClient_impl::trimLockRequests()
{
    while (lockRequests_.size() > 1 && lockRequests_.back().answered)
        lockRequests_.pop_back();
}

uint16_t CColaborateClient_impl::requestLock(const GString& stream, bool strong, IStreamer* streamer, int32_t index)
{
    KeepAlive hold(*this);
    trimLockRequests();
    const size_t handle = lockRequests_.size();
    if (handle > kLargestLockHandle) {
        report(IColaborateClientEvents::kLevelError, L"Lock not requested: too many requests are waiting.");
        return 0;
    }
    // Recorded before sending, so that the answer finds its slot under the handle just put into
    // the message.
    lockRequests_.push_back({streamer, index, false});
    CMessageWriter writer(kLock, output_);
    writer.putTokenByName(stream);
    writer.putByte(strong ? kLockStrong : kLockWeak);
    writer.putUInt16(static_cast<uint16_t>(handle));
    sendMessage(writer);
    return static_cast<uint16_t>(handle);
}

void CColaborateClient_impl::releaseLock(const GString& stream)
{
    KeepAlive hold(*this);
    CMessageWriter writer(kLock, output_);
    writer.putTokenByName(stream);
    writer.putByte(kLockRelease);
    sendMessage(writer);
}

// The slot stays, because the server may still answer this handle; only the receiver is forgotten.
// Unknown handles and 0 are ignored.
void CColaborateClient_impl::cancelLockRequest(uint16_t handle)
{
    if (handle >= 1 && handle < lockRequests_.size())
        lockRequests_[handle].streamer = nullptr;
}

void CColaborateClient_impl::subscribe(const GString& stream)
{
    KeepAlive hold(*this);
    CMessageWriter writer(kSubscribe, output_);
    writer.putTokenByName(stream);
    sendMessage(writer);
}

// One pass of the client. The answer is breakOut_: true when handling stopped early, either by
// breakOut or by a failure in this pass.
bool CColaborateClient_impl::process()
{
    KeepAlive hold(*this);
    if (halted_)
        return false;
    sendPoseIfDue();
    // Not before the hello, which has to be the first message on the wire.
    if (helloSent_)
        sendKeepAlive();
    // After a break, or with messages still waiting, the pass only works off the queue and reads
    // nothing new, so messages keep the order in which they arrived. The flag is cleared first; if
    // a handler sets it again, the answer is true.
    if (breakOut_ || !queue_.empty()) {
        breakOut_ = false;
        drainQueue();
        return breakOut_;
    }
    pollConnect();
    if (state_ == kIdle || state_ == kConnecting || state_ == kFailed)
        return false;
    if (state_ == kConnected && !helloSent_) {
        // Marked first: a failed send closes the connection, which clears the mark again.
        helloSent_ = true;
        // Starts the keep-alive clock, which sendKeepAlive treats as stopped while the stamp is 0.
        keepAliveStamp_ = now();
        sendHello();
        if (halted_)
            return breakOut_;
    }
    receive();
    drainQueue();
    return breakOut_;
}

// Returns at once when nothing has arrived, so the owner's frame is not held up. Exceptions are
// only turned into a text inside the handlers; the report and the closing follow after the try
// block, where the consumer's callbacks are not mistaken for receive errors.
void CColaborateClient_impl::receive()
{
    bool attention = false;
    GString failure;
    try {
        const size_t available = connection_ ? connection_.get()->available() : 0;
        if (available == 0)
            return;
        // Takes no more than the decoder has room for; the rest stays with the connection for a
        // later pass.
        const size_t count =
            connection_.get()->receive(decoder_.freeSpace(), std::min(available, decoder_.freeBytes()));
        // Reading zero bytes means the server has closed. Bytes still held by the decoder then
        // belong to an unfinished frame, which gets a status of its own.
        if (count == 0) {
            failWithStatus(decoder_.held() > 0 ? kStatusClosedInFrame : kStatusServerClosed);
            return;
        }
        attention = decoder_.added(count, *keys_, queue_);
    } catch (const Poco::Net::NetException& error) {
        failure = withDetail(L"Had network error receiving: %s\nDisconnecting from network.", error.displayText());
    } catch (const Poco::Exception& error) {
        failure = withDetail(L"Had error receiving: %s\nDisconnecting from network.", error.displayText());
    } catch (const std::exception& error) {
        failure = withDetail(L"Had error receiving: %s\nDisconnecting from network.", error.what());
    }
    if (failure.length() > 0) {
        report(IColaborateClientEvents::kLevelError, failure.text());
        failWithStatus(kStatusNetworkError);
        return;
    }
    if (attention)
        consumer_->onAttention();
}

// Feeds raw wire bytes through the same decoding as receive. The input is cut into pieces that fit
// the decoder, and the queue is drained after each. The loop relies on the decoder having free
// space again after added; with none, count would never shrink.
void CColaborateClient_impl::acceptReceivedBytes(const uint8_t* bytes, size_t count)
{
    KeepAlive hold(*this);
    while (keys_ && count > 0 && !halted_) {
        const size_t chunk = std::min(count, decoder_.freeBytes());
        std::memcpy(decoder_.freeSpace(), bytes, chunk);
        bytes += chunk;
        count -= chunk;
        if (decoder_.added(chunk, *keys_, queue_))
            consumer_->onAttention();
        drainQueue();
    }
}

// Takes one message already deciphered and unframed. An empty one must not reach the queue, where
// an empty message stands for a failure status.
void CColaborateClient_impl::acceptMessage(const uint8_t* bytes, size_t count)
{
    KeepAlive hold(*this);
    if (count == 0 || halted_)
        return;
    queue_.push_back({std::vector<uint8_t>(bytes, bytes + count), 0});
    drainQueue();
}

void CColaborateClient_impl::drainQueue()
{
    while (!queue_.empty() && !halted_) {
        // Moved out before it is handled, because a handler that closes the connection clears the
        // queue.
        CIncoming entry = std::move(queue_.front());
        queue_.pop_front();
        // The queue carries decoding failures as entries without a message. Keeping them in line
        // means the good messages received before the failure are still handled first.
        if (entry.message.empty()) {
            failWithStatus(entry.status);
            return;
        }
        CMessageReader reader(std::move(entry.message), tableA_, tableB_);
        dispatch(reader);
        if (breakOut_)
            return;
    }
}

// Handlers only mark a reader as malformed; turning that into a protocol error happens here. An
// unknown type counts as malformed too. If the generation has changed, the bad message belonged to
// a connection already closed, and failing now would hit its successor.
void CColaborateClient_impl::dispatch(CMessageReader& reader)
{
    const uint64_t generation = generation_;
    switch (reader.type()) {
    case kHello: handleHello(reader); break;
    case kLoginAnswer: handleLoginAnswer(reader); break;
    case kUserRecords: handleUserRecords(reader); break;
    case kUserPoses: handleUserPoses(reader); break;
    case kServerChat: handleChat(reader); break;
    case kTokenDefinitions: handleTokenDefinitions(reader); break;
    case kEvent: handleEvent(reader); break;
    case kLock: handleLock(reader); break;
    case kLockOwners: handleLockOwners(reader); break;
    case kSnapshot: handleSnapshot(reader); break;
    case kAnnouncement: handleAnnouncement(reader); break;
    case kQuit: handleQuit(reader); break;
    default: reader.markMalformed(); break;
    }
    if (reader.malformed() && generation == generation_)
        failWithStatus(kStatusProtocolError);
}

CPose CColaborateClient_impl::readPose(CMessageReader& reader)
{
    float values[6];
    reader.getFloats(values, 6);
    CPose pose;
    pose.position.set(values[0], values[1], values[2]);
    pose.scaledAxis.set(values[3], values[4], values[5]);
    return pose;
}

// Valid once per connection, since it moves the state out of kConnected; a second hello is a
// protocol error. Versions 1 to 4 are accepted, and the version then governs how field values are
// encoded and decoded.
void CColaborateClient_impl::handleHello(CMessageReader& reader)
{
    const uint8_t version = reader.getByte();
    const uint8_t flags = reader.getByte();
    if (reader.malformed())
        return;
    if (state_ != kConnected || version < 1 || version > 4) {
        reader.markMalformed();
        return;
    }
    const uint64_t generation = generation_;
    serverVersion_ = version;
    state_ = kReadyToLogin;
    consumer_->onConnectionStatus(true);
    if ((flags & kAttentionFlag) != 0 && generation == generation_)
        consumer_->onAttention();
    if (generation != generation_)
        return;
    report(IColaborateClientEvents::kLevelProgress, L"Ready to login.");
    // The state is checked again because the consumer may have called setCredentials in one of the
    // callbacks above, which has then already sent the login.
    if (credentialsPending_ && state_ == kReadyToLogin)
        sendLogin();
}

// Accepted only while a login is waiting for its answer. A non-zero result is a refusal and
// carries nothing more that is read. On success all fields are read before the state changes, so a
// cut-off message does not leave the client half logged in.
void CColaborateClient_impl::handleLoginAnswer(CMessageReader& reader)
{
    if (state_ != kLoginSent) {
        reader.markMalformed();
        return;
    }
    const uint8_t result = reader.getByte();
    if (reader.malformed())
        return;
    if (result != 0) {
        state_ = kReadyToLogin;
        report(IColaborateClientEvents::kLevelProgress, L"Login refused.");
        consumer_->onLoginResult(false, GString(), 0, GString());
        return;
    }
    const int32_t sessionId = reader.getInt32();
    const GString nickname = reader.getString();
    const GString avatar = reader.getString();
    if (reader.malformed())
        return;
    const uint64_t generation = generation_;
    sessionId_ = sessionId;
    state_ = kLoggedIn;
    report(IColaborateClientEvents::kLevelProgress, L"Login successfull.");
    if (generation == generation_)
        sendPose();
    if (generation == generation_)
        consumer_->onLoginResult(true, nickname, sessionId, avatar);
}

// A list of records ended by kind 0. Only kUserJoined carries names and a pose; other kinds are
// passed on with empty names and a default pose. Records are delivered as they are read, so those
// before a malformed one have already reached the consumer.
void CColaborateClient_impl::handleUserRecords(CMessageReader& reader)
{
    const uint64_t generation = generation_;
    while (generation == generation_) {
        const uint8_t kind = reader.getByte();
        if (reader.malformed() || kind == 0)
            return;
        const int32_t sessionId = reader.getInt32();
        GString nickname;
        GString avatar;
        CPose pose;
        if (kind == IColaborateClientEvents::kUserJoined) {
            nickname = reader.getString();
            avatar = reader.getString();
            pose = readPose(reader);
        }
        if (reader.malformed())
            return;
        consumer_->onUserRecord(kind, sessionId, nickname, avatar, pose.position, scaledAxisToRotation(pose.scaledAxis));
    }
}

// Pairs of session number and pose, ended by session 0, which therefore cannot name a user here.
void CColaborateClient_impl::handleUserPoses(CMessageReader& reader)
{
    const uint64_t generation = generation_;
    while (generation == generation_) {
        const int32_t sessionId = reader.getInt32();
        if (reader.malformed() || sessionId == 0)
            return;
        const CPose pose = readPose(reader);
        if (reader.malformed())
            return;
        consumer_->onUserPose(sessionId, pose.position, scaledAxisToRotation(pose.scaledAxis));
    }
}

// A chat of another kind than 1 is dropped quietly, even before login; kind 1 outside kLoggedIn is
// a protocol error.
void CColaborateClient_impl::handleChat(CMessageReader& reader)
{
    const int32_t sessionId = reader.getInt32();
    const uint8_t kind = reader.getByte();
    const GString text = reader.getString();
    if (reader.malformed() || kind != 1)
        return;
    if (state_ != kLoggedIn) {
        reader.markMalformed();
        return;
    }
    consumer_->onChat({text}, sessionId);
}

// Pairs of number and name, ended by number 0. They go into tableB_, which each later reader is
// given, so these definitions must be handled before the messages that use them. A number the
// table rejects is a protocol error.
void CColaborateClient_impl::handleTokenDefinitions(CMessageReader& reader)
{
    for (;;) {
        const uint32_t number = reader.getVarUInt();
        if (reader.malformed() || number == 0)
            return;
        const GString name = reader.getString();
        if (reader.malformed())
            return;
        if (tableB_.define(number, name) == nullptr) {
            reader.markMalformed();
            return;
        }
    }
}

// Gives back a list of its own, empty without a directory, so a callback that changes the
// directory does not disturb the loop running over it.
std::vector<std::pair<IStreamer*, int32_t>> CColaborateClient_impl::streamersOf(const GString& stream)
{
    std::vector<IStreamerList::Entry> streamers;
    if (directory_ != nullptr)
        directory_->findStreamers(stream, streamers);
    return streamers;
}

void CColaborateClient_impl::tellLockOwner(const GString& stream, int32_t owner)
{
    for (const auto& [streamer, index] : streamersOf(stream))
        streamer->onLockOwner(index, owner);
}

// The leading :: is needed to reach the free function, which this member of the same name hides.
bool CColaborateClient_impl::decodeValue(CMessageReader& reader, CFieldValue& value) const
{
    return ::decodeValue(reader, value, serverVersion_);
}

void CColaborateClient_impl::handleEvent(CMessageReader& reader)
{
    // Names are copied at once: a later definition may rebind the number and free the token, and so may a
    // streamer's callback that closes the connection.
    CToken* streamToken = reader.getRequiredToken();
    const GString stream = streamToken != nullptr ? streamToken->name() : GString();
    CToken* fieldToken = reader.getRequiredToken();
    const GString field = fieldToken != nullptr ? fieldToken->name() : GString();
    if (reader.malformed())
        return;
    CFieldValue value;
    if (!decodeValue(reader, value))
        return;
    const uint64_t generation = generation_;
    for (const auto& [streamer, index] : streamersOf(stream)) {
        if (generation != generation_)
            return;
        // The last argument is true for an event and false for a value from a snapshot.
        streamer->onStreamValue(index, field, value, true);
    }
}

// The stream token may be absent here: answers are matched by handle, and only kLockOwnerIs needs
// the name. A handle that is 0 or out of range is ignored, while a second answer to the same
// handle is a protocol error.
void CColaborateClient_impl::handleLock(CMessageReader& reader)
{
    CToken* streamToken = reader.getToken();
    const GString stream = streamToken != nullptr ? streamToken->name() : GString();
    const uint8_t operation = reader.getByte();
    if (reader.malformed())
        return;
    switch (operation) {
    case kLockRefused:
    case kLockGranted: {
        const uint16_t handle = reader.getUInt16();
        if (reader.malformed() || handle == 0 || handle >= lockRequests_.size())
            return;
        LockRequest& request = lockRequests_[handle];
        if (request.answered) {
            reader.markMalformed();
            return;
        }
        request.answered = true;
        // request must not be used after this call: a callback that asks for another lock trims
        // and extends lockRequests_, which can remove or move this slot. For the same reason
        // answered is set beforehand.
        if (request.streamer != nullptr)
            request.streamer->onLockAnswer(request.index, operation == kLockGranted);
        return;
    }
    case kLockOwnerIs: {
        const int32_t owner = reader.getInt32();
        if (!reader.malformed() && streamToken != nullptr)
            tellLockOwner(stream, owner);
        return;
    }
    case kLocksFree: {
        // All names are copied before the first callback, since a callback that closes the
        // connection resets the token tables. Each listed stream is then reported with owner 0,
        // meaning nobody.
        std::vector<GString> streams;
        while (CToken* token = reader.getToken())
            streams.push_back(token->name());
        if (reader.malformed())
            return;
        const uint64_t generation = generation_;
        for (const GString& name : streams) {
            if (generation != generation_)
                return;
            tellLockOwner(name, 0);
        }
        return;
    }
    default: reader.markMalformed(); return;
    }
}

// Groups of an owner and its streams, each group ended by an empty token and the whole by owner 0.
// For example 5, a, b, empty, 7, c, empty, 0 gives (5, a), (5, b) and (7, c). Nobody is told until
// the whole message has been read, so a malformed one changes nothing.
void CColaborateClient_impl::handleLockOwners(CMessageReader& reader)
{
    std::vector<std::pair<int32_t, GString>> owners;
    for (;;) {
        const auto owner = static_cast<int32_t>(reader.getVarUInt());
        if (reader.malformed() || owner == 0)
            break;
        while (CToken* token = reader.getToken())
            owners.emplace_back(owner, token->name());
        if (reader.malformed())
            break;
    }
    if (reader.malformed())
        return;
    const uint64_t generation = generation_;
    for (const auto& [owner, stream] : owners) {
        if (generation != generation_)
            return;
        tellLockOwner(stream, owner);
    }
}

// Gives a stream's streamers its full state in a fixed order: the lock owner, each field's value,
// then onStreamInitialized. The streamers are looked up once, so all steps reach the same ones.
// Values are passed on as they are decoded; if a later one fails, the earlier ones have been
// delivered but onStreamInitialized is not called.
void CColaborateClient_impl::handleSnapshot(CMessageReader& reader)
{
    CToken* streamToken = reader.getRequiredToken();
    const auto owner = static_cast<int32_t>(reader.getVarUInt());
    if (reader.malformed() || directory_ == nullptr)
        return;
    const GString stream = streamToken->name();
    const std::vector<IStreamerList::Entry> streamers = streamersOf(stream);
    const uint64_t generation = generation_;
    for (const auto& [streamer, index] : streamers) {
        if (generation != generation_)
            return;
        streamer->onLockOwner(index, owner);
    }
    CFieldValue value;
    while (generation == generation_) {
        CToken* fieldToken = reader.getToken();
        if (reader.malformed())
            return;
        // An empty token ends the field list.
        if (fieldToken == nullptr) {
            for (const auto& [streamer, index] : streamers) {
                if (generation != generation_)
                    return;
                streamer->onStreamInitialized(index);
            }
            return;
        }
        const GString field = fieldToken->name();
        if (!decodeValue(reader, value))
            return;
        for (const auto& [streamer, index] : streamers) {
            if (generation != generation_)
                return;
            streamer->onStreamValue(index, field, value, false);
        }
    }
}

// All fields are read before the kind is looked at, so a cut-off message is malformed whatever its
// kind. Kinds other than 1 are ignored. The 16 raw bytes form the UUID in network byte order.
void CColaborateClient_impl::handleAnnouncement(CMessageReader& reader)
{
    const uint8_t kind = reader.getByte();
    const GString text = reader.getString();
    const uint16_t number = reader.getUInt16();
    char id[16];
    reader.getBytes(id, sizeof id);
    if (reader.malformed() || kind != 1)
        return;
    Poco::UUID uuid;
    uuid.copyFrom(id);
    consumer_->onAnnouncement(text, number, uuid);
}

// The reason indexes the table, so the order of its entries is part of the protocol: 0 is closed,
// 1 a protocol error, 2 a full server. From 3 on, the general kStatusServerQuit is reported.
void CColaborateClient_impl::handleQuit(CMessageReader& reader)
{
    const uint8_t reason = reader.getByte();
    if (reader.malformed())
        return;
    static constexpr int32_t kStatusForReason[] = {kStatusServerClosed, kStatusProtocolError, kStatusServerFull};
    failWithStatus(reason < std::size(kStatusForReason) ? kStatusForReason[reason] : kStatusServerQuit);
}
