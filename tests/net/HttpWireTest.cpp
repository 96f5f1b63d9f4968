// The client against a scripted loopback server: exact request bytes, response
// parsing, redirects, events and the guards against misbehaving servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "net/NMHttp.h"
#include "rtl/Exceptions.h"
#include "tests/net/HttpTestPeer.h"
#include "tests/support/TestSupport.h"

using net::CmdType;
using net::TNMHTTP;

namespace {
const std::string Accepts =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
const std::string FormType = "Content-type: application/x-www-form-urlencoded\r\n";

// A client that gives up on a broken test instead of hanging it.
struct Client : TNMHTTP {
    Client() { TimeOut = 20000; }
};

// Records the events of one request in order.
struct EventLog {
    std::string Text;
    explicit EventLog(TNMHTTP& http) {
        http.OnSuccess = [this](CmdType cmd) { Text += "success" + Code(cmd) + ";"; };
        http.OnFailure = [this](CmdType cmd) { Text += "failure" + Code(cmd) + ";"; };
        http.OnRedirect = [this](bool&) { Text += "redirect;"; };
        http.OnAuthenticationNeeded = [this](net::TPowersock&) { Text += "auth;"; };
    }
    static std::string Code(CmdType cmd) { return std::to_string(static_cast<int>(cmd)); }
};
}  // namespace

TEST(HttpWire, GetWithoutPathSendsTheFixedRequest) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}, "hi"));
    Client http;
    http.Get("http://127.0.0.1:" + std::to_string(peer.Port()));
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0],
              "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n" + Accepts + FormType + "\r\n");
    EXPECT_EQ(http.Port, peer.Port()) << "connected to the port of the URL";
    EXPECT_EQ(http.Body, "hi");
}

TEST(HttpWire, ProxyGetsTheWholeUrl) {
    HttpTestPeer proxy;
    proxy.Reply(Response("200 OK", {}, "via proxy"));
    Client http;
    http.Proxy = "127.0.0.1";
    http.ProxyPort = proxy.Port();
    // The origin is never resolved: only the proxy is contacted.
    http.Get("http://origin.invalid");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0],
              "GET http://origin.invalid/ HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n"
              "Host: origin.invalid\r\n" +
                  Accepts + FormType + "\r\n");
    EXPECT_EQ(http.Body, "via proxy");
}

TEST(HttpWire, PostEncodesTheDataAsOneValue) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}));
    Client http;
    EventLog log(http);
    http.Post(peer.Url("/form"), "a b&c");
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0], "POST /form HTTP/1.0\r\nHost: 127.0.0.1\r\n" + Accepts +
                                      FormType + "Content-Length: 7\r\n\r\na+b%26c");
    EXPECT_EQ(log.Text, "success3;");
}

TEST(HttpWire, LargeAndBinaryBodiesAreSentWhole) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}));
    Client http;
    std::string data(150000, 'x');
    data[10] = '\0';
    data[70000] = '\0';
    http.Put(peer.Url("/up"), data);
    ASSERT_EQ(peer.Requests().size(), 1u);
    const std::string& request = peer.Requests()[0];
    EXPECT_NE(request.find("Content-Length: 150000\r\n"), std::string::npos);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), data);
}

TEST(HttpWire, RedirectCarriesTheCookieAndFollowsARelativeLocation) {
    HttpTestPeer peer;
    peer.Reply(Response("302 Found", {"Set-Cookie: id=42; path=/", "Location: /next"}, "moved"));
    peer.Reply(Response("200 OK", {}, "arrived"));
    Client http;
    EventLog log(http);
    http.Get(peer.Url("/start"));
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Requests()[0].find("Cookie"), std::string::npos);
    EXPECT_EQ(peer.Requests()[1], "GET /next HTTP/1.0\r\nHost: 127.0.0.1\r\n" + Accepts +
                                      "Cookie: id=42\r\n" + FormType + "\r\n");
    EXPECT_EQ(http.HeaderInfo().Cookie, "") << "the jar keeps it, not the caller's own line";
    EXPECT_EQ(http.Body, "arrived");
    EXPECT_EQ(log.Text, "redirect;success0;");
    EXPECT_EQ(http.Header, "HTTP/1.0 200 OK\r\n\r\n") << "the last response's header";
}

TEST(HttpWire, LocationWithoutSlashIsAPageBesideTheCurrentOne) {
    HttpTestPeer peer;
    peer.Reply(Response("301 Moved", {"Location: room-rel-b.html"}));
    peer.Reply(Response("200 OK", {}, "room"));
    Client http;
    http.Get(peer.Url("/rel-b/go"));
    EXPECT_EQ(http.CurrentURL(), peer.Url("/rel-b/room-rel-b.html"));
    EXPECT_EQ(http.Port, peer.Port()) << "the port of the page that redirected";
    ASSERT_EQ(peer.Requests().size(), 2u);
    const std::string start = "GET /rel-b/room-rel-b.html HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    EXPECT_EQ(peer.Requests()[1].substr(0, start.size()), start);
    EXPECT_EQ(http.Body, "room");
}

TEST(HttpWire, LongLocationsAreFollowedWhole) {
    HttpTestPeer peer;
    const std::string target = "/" + std::string(300, 'L') + "?q=1";
    peer.Reply(Response("302 Found", {"Location: " + peer.Url(target)}));
    peer.Reply(Response("200 OK", {}));
    Client http;
    http.Get(peer.Url("/"));
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_EQ(peer.Requests()[1].substr(0, target.size() + 4), "GET " + target);
}

TEST(HttpWire, HandledRedirectStopsAfterOnePass) {
    HttpTestPeer peer;
    peer.Reply(Response("301 Moved Permanently", {"Location: /elsewhere"}, "see elsewhere"));
    Client http;
    http.OnRedirect = [](bool& handled) { handled = true; };
    http.Get(peer.Url("/"));
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_EQ(http.Body, "see elsewhere");
    EXPECT_EQ(http.ReplyNumber, 301);
}

TEST(HttpWire, SeeOtherAndTemporaryRedirectsFollowTheirLocation) {
    HttpTestPeer peer;
    peer.Reply(Response("303 See Other", {"Location: /a"}));
    peer.Reply(Response("307 Temporary Redirect", {"Location: /b"}));
    peer.Reply(Response("200 OK", {}, "done"));
    Client http;
    http.Get(peer.Url("/"));
    ASSERT_EQ(peer.Requests().size(), 3u);
    EXPECT_EQ(peer.Requests()[2].substr(0, 7), "GET /b ");
    EXPECT_EQ(http.Body, "done");
}

TEST(HttpWire, EndlessRedirectsEndWithAClearError) {
    HttpTestPeer peer;
    peer.ReplyAlways(Response("302 Found", {"Location: /again"}));
    Client http;
    http.MaxRedirects = 5;
    try {
        http.Get(peer.Url("/"));
        FAIL() << "a redirect loop must end";
    } catch (const net::ESockError& error) {
        EXPECT_EQ(error.Message(), "Too many redirects");
    }
    EXPECT_EQ(peer.Connections(), 6);
    EXPECT_FALSE(http.Connected);
}

TEST(HttpWire, RepeatedOddRepliesAreBoundedToo) {
    const std::pair<const char*, std::vector<std::string>> replies[] = {
        {"299 Odd", {}},
        {"305 Use Proxy", {}},
        {"302 Found", {}},
        // An empty Location, or one that is only a fragment, counts as none.
        {"302 Found", {"Location:"}},
        {"301 Moved", {"Location: #top"}},
    };
    for (const auto& [status, lines] : replies) {
        HttpTestPeer peer;
        // No Location at all: the same URL is asked again, never a stale one.
        peer.ReplyAlways(Response(status, lines));
        Client http;
        http.MaxRedirects = 2;
        EXPECT_THROW(http.Get(peer.Url("/same")), net::ESockError) << status;
        ASSERT_EQ(peer.Requests().size(), 3u) << status;
        EXPECT_EQ(peer.Requests()[2].substr(0, 10), "GET /same ") << status;
    }
}

TEST(HttpWire, NotFoundIsAFailureEventWithTheErrorPage) {
    HttpTestPeer peer;
    peer.Reply(Response("404 Not Found", {"Content-Type: text/html"}, "<h1>nope</h1>"));
    Client http;
    EventLog log(http);
    http.Get(peer.Url("/missing"));
    EXPECT_EQ(log.Text, "failure0;");
    EXPECT_EQ(http.Body, "<h1>nope</h1>");
    EXPECT_EQ(http.ReplyNumber, 404);
}

TEST(HttpWire, UnauthorizedAsksForCredentialsOnce) {
    HttpTestPeer peer;
    peer.ReplyAlways(Response("401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\""}));
    Client http;
    EventLog log(http);
    http.Head(peer.Url("/private"));
    EXPECT_EQ(log.Text, "failure2;auth;");
    EXPECT_EQ(peer.Connections(), 1);
}

TEST(HttpWire, ServerThatClosesSilentlyIsAnEmptySuccess) {
    HttpTestPeer peer;
    peer.Reply("");
    Client http;
    http.Header = "old header";
    http.Body = "old body";
    EventLog log(http);
    http.Get(peer.Url("/"));
    EXPECT_EQ(http.ReplyNumber, 0);
    EXPECT_EQ(log.Text, "success0;");
    EXPECT_EQ(http.Header, "");
    EXPECT_EQ(http.Body, "");
}

TEST(HttpWire, HeaderAndBodyAreKeptByteForByte) {
    HttpTestPeer peer;
    const std::string body = std::string("line1\r\n\r\nline2\0tail", 19);
    peer.Reply("HTTP/1.1 200 OK\r\nServer: t\nX-Mixed: a\r\n\r\n" + body);
    Client http;
    http.Get(peer.Url("/"));
    EXPECT_EQ(http.Header, "HTTP/1.1 200 OK\r\nServer: t\nX-Mixed: a\r\n\r\n");
    EXPECT_EQ(http.Body, body);
}

TEST(HttpWire, ContentLengthGivesBytesTotal) {
    struct Case {
        std::string Line;
        int32_t Expected;
    };
    for (const Case& c : {Case{"Content-Length: 1234", 1234}, Case{"content-length:    1234", 1234},
                          Case{"Content-Length: 12x4", 12}, Case{"X-Other: 5", 0},
                          Case{"Content-Length: 99999999999", 0},
                          // Without decoding the body still reads to the close.
                          Case{"Content-Length: 2", 2}}) {
        HttpTestPeer peer;
        peer.Reply(Response("200 OK", {c.Line}, "abc"));
        Client http;
        http.BytesTotal = -7;
        http.Get(peer.Url("/"));
        EXPECT_EQ(http.BytesTotal, c.Expected) << c.Line;
        EXPECT_EQ(http.Body, "abc") << c.Line;
    }
}

TEST(HttpWire, StatusLineWithoutReasonPhrase) {
    HttpTestPeer peer;
    peer.Reply("HTTP/1.0 404\r\n\r\n");
    Client http;
    EventLog log(http);
    http.Get(peer.Url("/"));
    EXPECT_EQ(http.ReplyNumber, 404);
    EXPECT_EQ(log.Text, "failure0;");
}

TEST(HttpWire, HeaderNamesWithoutAValueGiveEmptyValues) {
    for (const std::string ending : {"\r\n", "\n"}) {
        HttpTestPeer peer;
        peer.Reply("HTTP/1.0 200 OK" + ending + "Set-Cookie:" + ending + "Location:" + ending +
                   ending + "page");
        Client http;
        http.Get(peer.Url("/"));
        EXPECT_EQ(http.ReceivedCookie(), "");
        EXPECT_EQ(http.LastLocation(), "");
        EXPECT_EQ(http.Body, "page");
    }
}

TEST(HttpWire, BasicAuthorizationLine) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}));
    Client http;
    http.HeaderInfo().UserId = "Aladdin";
    http.HeaderInfo().Password = "open sesame";
    http.Get(peer.Url("/"));
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_NE(peer.Requests()[0].find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"),
              std::string::npos);
}

TEST(HttpWire, RefusedRequestsNeverConnect) {
    HttpTestPeer peer;
    Client http;
    int aboutToSend = 0;
    http.OnAboutToSend = [&](net::TPowersock&) { ++aboutToSend; };
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.Port());
    EXPECT_THROW(http.Get(""), net::ESockError);
    EXPECT_THROW(http.Get("https://127.0.0.1:" + std::to_string(peer.Port()) + "/"),
                 net::ESockError);
    EXPECT_THROW(http.Get(base + "/a\r\nX-Injected: yes"), net::ESockError);
    EXPECT_THROW(http.Get("http://127.0.0.1:" + std::to_string(peer.Port() + 65536) + "/"),
                 net::ESockError);
    EXPECT_THROW(http.Get("http://127.0.0.1:80x/"), rtl::EConvertError);
    http.CustomMethodWord = "BAD WORD";
    EXPECT_THROW(http.CustomMethod(base + "/", "x"), net::ESockError);
    http.OutputFileMode = true;
    EXPECT_THROW(http.Post(base + "/", "/no/such/file.dat"), rtl::EInOutError);
    EXPECT_EQ(aboutToSend, 0);
    // Give a connection that should not exist every chance to show up.
    testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(peer.Connections(), 0);
}

TEST(HttpWire, AboutToSendComesBeforeTheConnection) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}));
    Client http;
    int connectionsSeen = -1;
    std::string lines;
    http.OnAboutToSend = [&](net::TPowersock&) {
        connectionsSeen = peer.Connections();
        lines = http.HeaderList().Text();
    };
    http.Get(peer.Url("/x"));
    EXPECT_EQ(connectionsSeen, 0);
    EXPECT_EQ(lines.substr(0, 16), "GET /x HTTP/1.0\r");
}

TEST(HttpWire, CustomMethodUsesItsWordAndSendsItsBody) {
    HttpTestPeer peer;
    peer.Reply(Response("207 Multi", {}));
    Client http;
    http.CustomMethodWord = "PROPFIND";
    http.CustomMethod(peer.Url("/dav"), "<x/>");
    ASSERT_EQ(peer.Requests().size(), 1u);
    const std::string& request = peer.Requests()[0];
    EXPECT_EQ(request.substr(0, 23), "PROPFIND /dav HTTP/1.0\r");
    EXPECT_NE(request.find("Content-Length: 4\r\n\r\n<x/>"), std::string::npos);
}

TEST(HttpWire, CopyAndLinkCarryTheirExtraLine) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}));
    peer.Reply(Response("200 OK", {}));
    Client http;
    http.Copy(peer.Url("/a"), "/b");
    http.Link(peer.Url("/a"), "<http://x/>; rel=next");
    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_NE(peer.Requests()[0].find(FormType + "URI-header: /b\r\n\r\n"), std::string::npos);
    // In string mode "Send.dat" is only a name: no body and no length announced.
    EXPECT_NE(peer.Requests()[1].find(FormType + "Link: <http://x/>; rel=next\r\n\r\n"),
              std::string::npos);
    EXPECT_EQ(peer.Requests()[1].find("Content-Length"), std::string::npos);
}

TEST(HttpWire, FileModesReadAndWriteFiles) {
    testsupport::TempFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());  // "Send.dat" is relative
    testsupport::WriteFile(folder.File("Send.dat"), "linked bytes");
    testsupport::WriteFile(folder.File("post.bin"), std::string("\0\x01\x02", 3));

    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {"X-A: 1"}, "first body"));
    peer.Reply(Response("200 OK", {}, "second body"));
    Client http;
    http.InputFileMode = true;
    http.OutputFileMode = true;
    http.Body = folder.File("body.out");
    http.Header = folder.File("head.out");
    http.Post(peer.Url("/p"), folder.File("post.bin"));
    EXPECT_EQ(testsupport::ReadFile(folder.File("body.out")), "first body");
    EXPECT_EQ(testsupport::ReadFile(folder.File("head.out")), "HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\n");
    http.Unlink(peer.Url("/u"), "<x>");
    std::filesystem::current_path(previous);

    ASSERT_EQ(peer.Requests().size(), 2u);
    EXPECT_NE(peer.Requests()[0].find(std::string("Content-Length: 3\r\n\r\n\0\x01\x02", 24)),
              std::string::npos);
    EXPECT_NE(peer.Requests()[1].find("Link: <x>\r\nContent-Length: 12\r\n\r\nlinked bytes"),
              std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(folder.File("body.out")), "second body");
}

TEST(HttpWire, MaxBodyLengthBoundsAnEndlessBody) {
    HttpTestPeer peer;
    // A megabyte and then silence with the connection left open.
    peer.Reply(Response("200 OK", {}, std::string(1 << 20, 'e')), false);
    Client http;
    http.MaxBodyLength = 100000;
    http.Get(peer.Url("/stream"));
    EXPECT_EQ(http.Body.size(), 100000u);
    EXPECT_FALSE(http.Connected);
}

TEST(HttpWire, AnnouncedLengthIsReservedOnce) {
    HttpTestPeer peer;
    // Just above a power of two, where growth by doubling would nearly double it.
    const size_t size = 1100000;
    peer.Reply(
        Response("200 OK", {"Content-Length: " + std::to_string(size)}, std::string(size, 'b')));
    peer.Reply(Response("200 OK", {"Content-Length: 500000000"}));
    Client http;
    http.Get(peer.Url("/big"));
    ASSERT_EQ(http.Body.size(), size);
    EXPECT_LE(http.Body.capacity(), size * 13 / 10);
    http.Head(peer.Url("/big"));
    EXPECT_LT(http.Body.capacity(), 1000000u) << "a HEAD answer has no body to make room for";
}

TEST(HttpWire, AbortEndsTheRequestAndTheClientStaysUsable) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}, "partial"), false);  // never finishes
    peer.Reply(Response("200 OK", {}, "whole"));
    Client http;
    http.OnPacketRecvd = [&](net::TPowersock&) { http.Abort(); };
    EXPECT_THROW(http.Get(peer.Url("/slow")), net::EAbortError);
    EXPECT_FALSE(http.Connected);
    http.OnPacketRecvd = nullptr;
    http.Get(peer.Url("/again"));
    EXPECT_EQ(http.Body, "whole");
}

TEST(HttpWire, OverlappingRequestIsRefused) {
    HttpTestPeer peer;
    peer.Reply(Response("200 OK", {}, "one"), false);
    Client http;
    std::string inner;
    http.OnPacketRecvd = [&](net::TPowersock&) {
        if (!inner.empty())
            return;
        try {
            http.Get(peer.Url("/two"));
            inner = "(accepted)";
        } catch (const net::ESockError& error) {
            inner = error.Message();
        }
        http.Abort();
    };
    EXPECT_THROW(http.Get(peer.Url("/one")), net::EAbortError);
    EXPECT_EQ(inner, "Already connected");
    EXPECT_EQ(peer.Connections(), 1) << "the refused request made no connection";
    EXPECT_EQ(http.CurrentURL(), peer.Url("/one")) << "nor touched the running one";
}
