/*
 * Keeps the sample mail as readable text with bare LF and converts it to CR LF in one last step
 * before it is handed out. Text that goes through here must not contain CR LF already, since
 * WithCrLf puts a CR before every LF without looking at what precedes it.
 */
#include "samples.h"

namespace quorvin_test {

std::string WithCrLf(std::string_view text) {
  std::string result;
  // Reserves room for one added CR per 16 characters; text with shorter lines just makes the
  // string grow.
  result.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

std::string MixedMessage() {
  // The part tests pick leaves by position, so the order of the parts matters. The
  // multipart/alternative wrapper is not a leaf itself: its text and HTML are 0 and 1, and the
  // report follows as 2. Lines that begin with a space continue the field above.
  return WithCrLf(R"(Received: from mx.example.org by in.example.com; Wed, 02 Jul 2003 21:05:12 +0000
Received: from laptop by mx.example.org; Wed, 02 Jul 2003 14:05:10 -0700
From: =?ISO-8859-1?Q?Andr=E9_M=FCller?= <andre@example.org>
To: Team: a@example.com, "B. Person" <b@example.com>;, c@example.net
Cc: =?KOI8-R?B?8NLJ18XU?= <privet@example.ru>
Subject: =?UTF-8?B?R3LDvMOfZQ==?= =?ISO-8859-1?Q?_und_Gr=FC=DFe?=
 aus Berlin
Date: Wed, 02 Jul 2003 14:05:09 -0700
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"
X-Japanese: =?Shift_JIS?B?k/qWe4zq?=

This is a multi-part message in MIME format.

--outer
Content-Type: multipart/alternative; boundary="inner"

--inner
Content-Type: text/plain; charset="iso-8859-1"
Content-Transfer-Encoding: quoted-printable

Gr=FC=DFe aus Berlin
--inner
Content-Type: TEXT/HTML; charset="utf-8"

<p>Hello</p>
--inner--

--outer
Content-Type: application/octet-stream; name="ignored.bin"
Content-Transfer-Encoding: base64
Content-Disposition: attachment;
 filename*0*=UTF-8''%E2%82%AC%20;
 filename*1=report.pdf

SGVsbG8sIGF0dGFjaG1lbnQh
--outer
Content-Type: message/rfc822
Content-Disposition: inline

From: Inner Sender <inner@example.org>
Subject: =?ISO-8859-1?Q?Weitergeleitet?=
Content-Type: text/plain

inner body
--outer
Content-Type: image/png; name="=?UTF-8?B?w7xiZXIucG5n?="
Content-Transfer-Encoding: base64

iVBORw0KGgo=
--outer
Content-Type: text/csv
Content-Disposition: attachment

a,b
1,2
--outer--
)");
}

// The added LF makes the blank line that ends the header. If header_lines lacked its own final LF,
// this one would merely end the last field and the body would be taken for header lines.
std::string SimpleMessage(std::string_view header_lines, std::string_view body) {
  std::string text(header_lines);
  text += "\n";
  text += body;
  return WithCrLf(text);
}

}  // namespace quorvin_test
