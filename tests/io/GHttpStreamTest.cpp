#include "io/GHttpStream.h"

#include "io/GDownload.h"
#include "io/GFile.h"
#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <string>

#include "HttpTestSupport.h"

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;
using httptest::LoopbackServer;

void sendBody(HTTPServerResponse& response, const std::string& body)
{
    response.setContentLength(std::streamsize(body.size()));
    response.send() << body;
}

// Serves "/hop/N" as a relative redirect to "/hop/N-1" and "/hop/0" as the body.
void hops(HTTPServerRequest& request, HTTPServerResponse& response)
{
    const std::string uri = request.getURI();
    if (uri.rfind("/hop/", 0) == 0) {
        const int n = std::stoi(uri.substr(5));
        if (n > 0) {
            response.redirect("../hop/" + std::to_string(n - 1), HTTPResponse::HTTP_FOUND);
            return;
        }
        sendBody(response, "arrived");
        return;
    }
    if (uri == "/to-https") {
        response.redirect("https://127.0.0.1:1/secure", HTTPResponse::HTTP_MOVED_PERMANENTLY);
        return;
    }
    if (uri == "/temporary") {
        response.redirect("/hop/0", HTTPResponse::HTTP_TEMPORARY_REDIRECT);
        return;
    }
    if (uri == "/" || uri == "/page?x=1") {
        sendBody(response, "root:" + uri);
        return;
    }
    if (uri == "/unsized") {
        response.setKeepAlive(false);
        response.send() << std::string(5000, 'u');
        return;
    }
    if (uri == "/cut") {
        // Promises more than it sends, then closes the connection.
        response.setKeepAlive(false);
        response.setContentLength(1000);
        response.send() << std::string(10, 'c');
        return;
    }
    if (uri == "/huge") {
        // A length past 32 bits (2^32 + 100) that the body never reaches.
        response.setKeepAlive(false);
        response.setContentLength64(4294967396);
        response.send() << std::string(100, 'h');
        return;
    }
    response.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
    sendBody(response, "missing");
}

struct Opened {
    GURIInputStream* stream = nullptr;
    HRESULT result = E_UNEXPECTED;

    explicit Opened(const std::wstring& url) { stream = new GURIInputStream(url.c_str(), nullptr, &result); }
    ~Opened() { stream->Release(); }

    // Reads until the end; the last result goes to status.
    std::string readAll(HRESULT& status, int maxRounds = 10000)
    {
        std::string all;
        char buffer[1024];
        for (int round = 0; round < maxRounds; ++round) {
            uint32_t got = 0;
            status = stream->Read(buffer, sizeof buffer, &got);
            all.append(buffer, got);
            if (FAILED(status) || got == 0)
                break;
        }
        return all;
    }
};

class GHttpStreamTest : public ::testing::Test {
protected:
    void SetUp() override { setHttpTimeoutMilliseconds(3000); }
    void TearDown() override { setHttpTimeoutMilliseconds(kDefaultHttpTimeoutMilliseconds); }

    LoopbackServer server{hops};
};

TEST_F(GHttpStreamTest, FollowsRelativeRedirectsUpToNine)
{
    Opened opened(server.url("/hop/9"));
    ASSERT_EQ(opened.result, S_OK) << stdWideToUtf8(opened.stream->errorText().text());
    EXPECT_TRUE(opened.stream->isHttp());
    EXPECT_EQ(opened.stream->responseStatus(), 200);
    EXPECT_EQ(opened.stream->contentLength(), 7);
    STATSTG stat;
    EXPECT_EQ(opened.stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 7u);
    HRESULT status = E_UNEXPECTED;
    EXPECT_EQ(opened.readAll(status), "arrived");
    EXPECT_EQ(status, S_OK);
    EXPECT_EQ(opened.stream->bytesRead(), 7u);
    EXPECT_EQ(server.seen().size(), 10u);
    EXPECT_EQ(server.seen().back().uri, "/hop/0");
}

TEST_F(GHttpStreamTest, FailedOpensExplainThemselves)
{
    struct Case {
        const char* path;
        const char* mentions;
    };
    const Case cases[] = {
        {"/hop/10", "Too many redirects"},
        {"/to-https", "https://127.0.0.1:1/secure"},
        {"/missing", "Not Found"},
        {"/temporary", "Temporary Redirect"},
    };
    for (const Case& c : cases) {
        Opened opened(server.url(c.path));
        EXPECT_EQ(opened.result, E_FAIL) << c.path;
        const wchar_t* text = opened.stream->errorText().text();
        const std::string error = stdWideToUtf8(text ? text : L"");
        EXPECT_EQ(error.rfind("Error opening url: '", 0), 0u) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_FALSE(opened.stream->isOpen());
        STATSTG stat;
        EXPECT_EQ(opened.stream->Stat(&stat, 0), E_FAIL) << c.path;
        char byte;
        uint32_t got = 7;
        EXPECT_EQ(opened.stream->Read(&byte, 1, &got), E_POINTER) << c.path;
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(opened.stream->Write(&byte, 1, nullptr), E_NOTIMPL);
    }
    // The tenth redirect is never requested.
    size_t hopRequests = 0;
    for (const httptest::Seen& request : server.seen())
        hopRequests += request.uri.rfind("/hop/", 0) == 0;
    EXPECT_EQ(hopRequests, 10u);
}

TEST_F(GHttpStreamTest, EmptyPathRequestsRootAndQueryIsKept)
{
    Opened root(server.url(""));
    ASSERT_EQ(root.result, S_OK);
    HRESULT status = E_UNEXPECTED;
    EXPECT_EQ(root.readAll(status), "root:/");

    Opened query(server.url("/page?x=1"));
    ASSERT_EQ(query.result, S_OK);
    EXPECT_EQ(query.readAll(status), "root:/page?x=1");
}

TEST_F(GHttpStreamTest, BodyWithoutLengthReadsToTheEnd)
{
    Opened opened(server.url("/unsized"));
    ASSERT_EQ(opened.result, S_OK);
    EXPECT_EQ(opened.stream->contentLength(), -1);
    STATSTG stat;
    EXPECT_EQ(opened.stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(int64_t(stat.cbSize.QuadPart), -1);
    HRESULT status = E_UNEXPECTED;
    EXPECT_EQ(opened.readAll(status), std::string(5000, 'u'));
    EXPECT_EQ(status, S_OK);
}

TEST_F(GHttpStreamTest, BodyCutShortOfItsLengthFailsTheRead)
{
    Opened opened(server.url("/cut"));
    ASSERT_EQ(opened.result, S_OK);
    HRESULT status = S_OK;
    EXPECT_EQ(opened.readAll(status), std::string(10, 'c'));
    EXPECT_EQ(status, E_FAIL);
    EXPECT_EQ(opened.stream->bytesRead(), 10u);
}

TEST_F(GHttpStreamTest, LengthAboveFourGigabytesIsKeptWhole)
{
    Opened opened(server.url("/huge"));
    ASSERT_EQ(opened.result, S_OK);
    EXPECT_EQ(opened.stream->contentLength(), 4294967396);
    STATSTG stat;
    EXPECT_EQ(opened.stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 4294967396u);
    HRESULT status = S_OK;
    EXPECT_EQ(opened.readAll(status).size(), 100u);
    EXPECT_EQ(status, E_FAIL);

    // The file sees the whole length, which its content size limit is checked against.
    GFileHolder file(new GFile());
    file->url = server.url("/huge").c_str();
    IStream* stream = nullptr;
    GUriStreamResponse response;
    GString errorText;
    ASSERT_EQ(openUriStreamForFile(*file, &stream, response, errorText), S_OK);
    EXPECT_TRUE(response.hasResponse);
    EXPECT_EQ(response.contentLength, 4294967396);
    stream->Release();
}

TEST(GHttpStreamUnknownScheme, FailsWithTheOpenersText)
{
    HRESULT result = S_OK;
    auto* stream = new GURIInputStream(L"nosuchscheme://example/x", nullptr, &result);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_FALSE(stream->isHttp());
    EXPECT_TRUE(wideStartsWith(stream->errorText().text(), L"Error opening url: '"));
    stream->Release();
}

}  // namespace
