// Video pages of the three services as the tests' server hands them out, written from the
// markers the resolver looks for.
#pragma once

#include <string>
#include <vector>

// Percent-encodes every byte but letters, digits and "-._~".
inline std::string PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A watch page offering `videoUrl` in four formats; the best (itag 22) is
// "<videoUrl>?key=yt&id=22abc". The title stands between the direction marks unless `marked`
// is false.
inline std::string YouTubePage(const std::string& title, const std::string& videoUrl,
                               bool marked = true) {
  std::string items;
  for (int itag : {43, 18, 22, 5}) {
    std::string item = "url=" + PercentEncode(videoUrl + "?key=yt&id=" + std::to_string(itag) +
                                              "abc") +
                       "&quality=medium&type=video%2Fx-flv&itag=" + std::to_string(itag);
    if (!items.empty()) items += ",";
    items += item;
  }
  std::string heading = marked ? "YouTube - &#x202a;" + title + "&#x202c;&lrm;" : title;
  return "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\">\n<head>\n"
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">\n"
         "<title>" + heading + "</title>\n"
         "<link rel=\"stylesheet\" href=\"http://s.ytimg.example/yt/css/base.css\">\n"
         "</head>\n<body>\n<div id=\"watch-player\">\n"
         "<embed type=\"application/x-shockwave-flash\" src=\"http://s.ytimg.example/watch.swf\" "
         "flashvars=\"fexp=904401&amp;url_encoded_fmt_stream_map=" + PercentEncode(items) +
         "&amp;video_id=abc&amp;length_seconds=3\" allowfullscreen=\"true\">\n"
         "</div>\n</body>\n</html>\n";
}

// A Metacafe page whose flash variables name `videoUrl` (slashes escaped) and `key`.
inline std::string MetacafePage(const std::string& title, const std::string& videoUrl,
                                const std::string& key) {
  std::string escaped;
  for (char c : videoUrl) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  std::string media = "{\"mediaData\":{\"MP4\":{\"mediaURL\":\"" + escaped + "\",\"key\":\"" +
                      key + "\",\"itemID\":\"1234\"}}}";
  return "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n<title>" + title +
         "</title>\n</head>\n<body>\n<object type=\"application/x-shockwave-flash\" "
         "data=\"http://www.metacafe.com/fplayer.swf\">\n"
         "<param name=\"allowFullScreen\" value=\"true\" />\n"
         "<param id=\"flashVars\" name=\"flashvars\" value=\"mediaData=" + PercentEncode(media) +
         "&amp;postRollContentURL=&amp;altServerURL=http%3A%2F%2Fwww.metacafe.com\" />\n"
         "</object>\n</body>\n</html>\n";
}

// A RedTube page (the video address comes from the link, not from the page).
inline std::string RedTubePage(const std::string& title) {
  return "<html>\n<head>\n<title>" + title + "</title>\n</head>\n<body>\n"
         "<div id=\"redtube_flv_player\"></div>\n</body>\n</html>\n";
}
