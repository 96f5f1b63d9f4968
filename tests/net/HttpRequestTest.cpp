// URL splitting and request header composition, checked without a network.
#include <gtest/gtest.h>

#include "net/NMHttp.h"
#include "rtl/Exceptions.h"

using net::CmdType;
using net::TNMHTTP;

namespace {
class Probe : public TNMHTTP {
public:
    void Parse(const std::string& url) {
        SetCurrentURL(url);
        ParseURL();
    }
};

const char* const Accepts =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
}  // namespace

TEST(HttpParseURL, SchemeHostPortAndPath) {
    Probe http;
    http.Parse("http://chat.example:8080/room/list.htm");
    EXPECT_EQ(http.Host, "chat.example");
    EXPECT_EQ(http.Port, 8080);
    EXPECT_EQ(http.RequestPath(), "/room/list.htm");
    EXPECT_EQ(http.CurrentURL(), "http://chat.example:8080/room/list.htm");
}

TEST(HttpParseURL, WithoutSchemeThePortIsLeftAlone) {
    Probe http;
    http.Parse("chat.example/room/list.htm");
    EXPECT_EQ(http.Host, "chat.example");
    EXPECT_EQ(http.Port, 80) << "0 becomes 80";
    EXPECT_EQ(http.RequestPath(), "/room/list.htm");
    http.Port = 8081;
    http.Parse("other.example/x");
    EXPECT_EQ(http.Port, 8081) << "a caller's port survives a URL without ':'";
    http.Parse("other.example/a:b");
    EXPECT_EQ(http.Port, 80) << "any ':' resets the port, even one in the path";
}

TEST(HttpParseURL, MissingPathBecomesSlash) {
    Probe http;
    http.Parse("http://chat.example");
    EXPECT_EQ(http.RequestPath(), "/");
    EXPECT_EQ(http.CurrentURL(), "http://chat.example/");
    http.Parse("http://chat.example/");
    EXPECT_EQ(http.RequestPath(), "/");
    EXPECT_EQ(http.CurrentURL(), "http://chat.example//");
}

TEST(HttpParseURL, PathOnlyReusesHostAndPort) {
    Probe http;
    http.Parse("http://chat.example:81/a");
    http.Parse("/b?x=1");
    EXPECT_EQ(http.Host, "chat.example");
    EXPECT_EQ(http.Port, 81);
    EXPECT_EQ(http.RequestPath(), "/b?x=1");
}

TEST(HttpParseURL, SchemeWordsSetDefaultPorts) {
    Probe http;
    http.Parse("gopher://g.example/1");
    EXPECT_EQ(http.Port, 70);
    http.Parse("FTP://f.example/pub");
    EXPECT_EQ(http.Port, 21);
    http.Parse("news://n.example/");
    EXPECT_EQ(http.Port, 80);
}

TEST(HttpParseURL, LongPathsAreKeptWhole) {
    Probe http;
    const std::string path = "/" + std::string(400, 'p');
    http.Parse("http://h.example" + path);
    EXPECT_EQ(http.RequestPath(), path);
}

TEST(HttpParseURL, RefusesWhatCannotBeRequested) {
    Probe http;
    auto message = [&](const std::string& url) {
        try {
            http.Parse(url);
        } catch (const net::ESockError& error) {
            return error.Message();
        }
        return std::string("(accepted)");
    };
    EXPECT_EQ(message(""), "Empty URL");
    EXPECT_EQ(message("https://secure.example/"), "HTTP Secure Socket is not supported");
    EXPECT_EQ(message("HTTPS://secure.example/"), "HTTP Secure Socket is not supported");
    for (const std::string& bad :
         std::vector<std::string>{"http://h/a\r\nX-Injected: 1", "http://h/a\nb",
                                  std::string("http://h/a\0b", 12), "http://h/\t", "http://h/\x7f"})
        EXPECT_EQ(message(bad), "Invalid character in URL") << bad;
    EXPECT_EQ(message("http://h:70000/"), "Invalid port number in URL: 70000");
    EXPECT_EQ(message("http://h:65616/"), "Invalid port number in URL: 65616");
    EXPECT_EQ(message("http://h:0/"), "Invalid port number in URL: 0");
    EXPECT_EQ(message("http://h:-1/"), "Invalid port number in URL: -1");
    EXPECT_EQ(message("http://h:65535/"), "(accepted)");
    EXPECT_THROW(http.Parse("http://h:8o/"), rtl::EConvertError);
}

TEST(HttpBuildHeader, PlainGetHasTheFixedLines) {
    Probe http;
    http.Parse("http://chat.example:8080");
    http.BuildHeader();
    EXPECT_EQ(http.HeaderList().Text(), std::string("GET / HTTP/1.0\r\n"
                                                    "Host: chat.example\r\n") +
                                            Accepts +
                                            "Content-type: application/x-www-form-urlencoded\r\n");
}

TEST(HttpBuildHeader, ProxyGetsTheWholeUrlAndOneHostLine) {
    Probe http;
    http.Proxy = "proxy.example";
    http.Parse("http://chat.example");
    http.BuildHeader();
    EXPECT_EQ(http.HeaderList().Text(), std::string("GET http://chat.example/ HTTP/1.0\r\n"
                                                    "Proxy-Connection: Keep-Alive\r\n"
                                                    "Host: chat.example\r\n") +
                                            Accepts +
                                            "Content-type: application/x-www-form-urlencoded\r\n");
}

TEST(HttpBuildHeader, OptionalLinesInTheirOrder) {
    Probe http;
    auto& info = http.HeaderInfo();
    info.LocalMailAddress = "me@example.org";
    info.LocalProgram = "Perchly";
    info.Cookie = "id=42";
    info.Referer = "http://r.example/";
    info.UserId = "Aladdin";
    info.Password = "open sesame";
    http.Parse("http://h.example/a");
    http.BuildHeader();
    EXPECT_EQ(http.HeaderList().Text(), std::string("GET /a HTTP/1.0\r\nHost: h.example\r\n") +
                                            Accepts +
                                            "User-Agent: me@example.org\r\n"
                                            "From: Perchly\r\n"
                                            "Cookie: id=42\r\n"
                                            "Referer: http://r.example/\r\n"
                                            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                                            "Content-type: application/x-www-form-urlencoded\r\n");
}

TEST(HttpBuildHeader, LongCredentialsStayOnOneLine) {
    Probe http;
    http.HeaderInfo().UserId = std::string(40, 'u');
    http.HeaderInfo().Password = std::string(40, 'p');
    http.Parse("http://h.example/");
    http.BuildHeader();
    const int index = http.HeaderList().IndexOfName("Authorization");
    ASSERT_NE(index, -1);
    const std::string& line = http.HeaderList()[index];
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // 81 bytes encode to 108 characters; cut after 45 bytes they would be 60 + 48.
    EXPECT_EQ(line.size(), std::string("Authorization: Basic ").size() + 108);
    EXPECT_EQ(line.substr(line.size() - 4), "cHBw");
}

TEST(HttpBuildHeader, OnlyOneCredentialSendsNoAuthorization) {
    Probe http;
    http.HeaderInfo().UserId = "user";
    http.Parse("http://h.example/");
    http.BuildHeader();
    EXPECT_EQ(http.HeaderList().IndexOfName("Authorization"), -1);
}

TEST(HttpBuildHeader, HeaderValuesCannotInjectLines) {
    Probe http;
    http.HeaderInfo().Cookie = "a=1\r\nX-Evil: 1";
    http.Parse("http://h.example/");
    EXPECT_THROW(http.BuildHeader(), net::ESockError);
    http.HeaderInfo().Cookie.clear();
    http.HeaderInfo().Referer = std::string("r\0x", 3);
    EXPECT_THROW(http.BuildHeader(), net::ESockError);
}

TEST(HttpBuildHeader, EmptyHostSendsNoHostLine) {
    Probe http;
    http.Parse("/only/a/path");
    http.BuildHeader();
    EXPECT_EQ(http.HeaderList().IndexOfName("Host"), -1);
    http.Proxy = "proxy.example";
    http.BuildHeader();
    EXPECT_EQ(http.HeaderList().IndexOfName("Host"), -1) << "the proxy's Host line goes too";
}
