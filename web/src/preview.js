// The selected message: its header fields, its text, its HTML sanitized and
// shown in a sandboxed frame that loads nothing from anywhere, its
// attachments with their sizes, what was lost or guessed, and its raw bytes
// on request. The bytes are those `extract` writes (the run's); the parse
// for showing them is a MIME parser's of its own (postal-mime).
import PostalMime from './vendor/postal-mime/postal-mime.js';
import DOMPurify from './vendor/purify.es.mjs';

const $ = (id) => document.getElementById(id);
let urls = [];

// Nothing in the frame may reach a server: every address but data: goes.
DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
  const name = data.attrName;
  if (['src', 'href', 'srcset', 'background', 'poster', 'action', 'formaction', 'xlink:href', 'ping'].includes(name)) {
    if (!/^data:image\//i.test(data.attrValue.trim()) || name === 'href') data.keepAttr = false;
  }
  if (name === 'style' && /url\s*\(|@import|image-set/i.test(data.attrValue)) data.keepAttr = false;
});
DOMPurify.addHook('uponSanitizeElement', (node, data) => {
  if (data.tagName === 'style' && /url\s*\(|@import|image-set|@font-face/i.test(node.textContent || '')) {
    node.textContent = '';
  }
});

const FRAME_POLICY =
  "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src 'none'; form-action 'none'; frame-src 'none'";

function sanitized(html) {
  const clean = DOMPurify.sanitize(html, {
    FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'link', 'meta', 'base', 'iframe', 'frame', 'object', 'embed', 'video', 'audio', 'source', 'track', 'picture', 'svg', 'math'],
    FORBID_ATTR: ['srcset', 'ping', 'action', 'formaction'],
    WHOLE_DOCUMENT: false,
  });
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}">` +
    '</head><body>' + clean + '</body></html>'
  );
}

function sizeText(n) {
  return n < 1024 ? n + ' bytes' : n < 1048576 ? (n / 1024).toFixed(1) + ' KiB' : (n / 1048576).toFixed(1) + ' MiB';
}

function addField(name, value) {
  const dt = document.createElement('dt');
  dt.textContent = name;
  const dd = document.createElement('dd');
  dd.textContent = value;
  $('fields').append(dt, dd);
}

function hasCrlf(bytes) {
  for (let i = 1; i < bytes.length && i < 65536; i++) if (bytes[i] === 10) return bytes[i - 1] === 13;
  return false;
}

function withCrlf(bytes) {
  let bare = 0;
  for (let i = 0; i < bytes.length; i++) if (bytes[i] === 10 && (i === 0 || bytes[i - 1] !== 13)) bare++;
  if (!bare) return bytes;
  const out = new Uint8Array(bytes.length + bare);
  let o = 0;
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 10 && (i === 0 || bytes[i - 1] !== 13)) out[o++] = 13;
    out[o++] = bytes[i];
  }
  return out;
}

export function closePreview() {
  $('preview').hidden = true;
  for (const u of urls) URL.revokeObjectURL(u);
  urls = [];
}

// Where a byte of the message as read lies in the bytes shown: after the
// recovery field on top, and moved by what a repair put in before it.
function shownAt(row, position) {
  let at = row.recovery_field ? new TextEncoder().encode(row.recovery_field).length : 0;
  at += position;
  for (const c of row.changes || []) {
    if (c.position < position) at += new TextEncoder().encode(c.text || '').length - c.length;
  }
  return at;
}

// A damage mark in words; its place is in the message as read (the raw
// bytes), as the list above says it.
function markWords(m) {
  const at = ` at byte ${m.position}` + (m.known ? '' : ' (inferred)');
  switch (m.cause) {
    case 'zeros':
      return `${m.length} zero bytes${at}`;
    case 'rejoined':
      return `${m.length} bytes lost${at}, where its pieces were rejoined`;
    default:
      return `${m.cause}: ${m.length} bytes${at}`;
  }
}

// What was lost or guessed inside an attachment's encoded body, and where
// the page's bytes cannot be save-attachments' or what they leave out.
function attachmentNotes(row, body, decoded) {
  const notes = [];
  if (body) {
    for (const m of row.marks || []) {
      const from = shownAt(row, m.position);
      // A join's bytes are lost, not in the message; other marks' are there.
      const to = from + (m.cause === 'rejoined' || m.cause === 'cut' ? 0 : m.length);
      if (to < body.start || from > body.end) continue;
      notes.push(markWords(m) + ' in its encoded text');
    }
    for (const c of row.changes || []) {
      const at = shownAt(row, c.position);
      if (at >= body.start && at <= body.end) {
        notes.push(`repaired in its encoded text: ${c.length} bytes at byte ${c.position} replaced by ${c.text.length}`);
      }
    }
  }
  if (decoded && decoded.ended_at !== undefined) {
    notes.push(`its base64 ends at a "=" ${decoded.ended_at} bytes into its encoded text, as save-attachments decodes it: what follows gives nothing`);
  }
  if (decoded && decoded.decoded === false) {
    notes.push('uuencoded: given as it stands in the message; save-attachments decodes it');
  }
  return notes;
}

export async function showPreview(row, bytes, rawBytes, decode) {
  closePreview();
  $('fields').textContent = '';
  $('lost').textContent = '';
  $('text').textContent = '';
  $('attachments').textContent = '';
  $('raw').hidden = true;
  $('raw').textContent = '';
  $('raw-button').setAttribute('aria-expanded', 'false');
  $('html-box').hidden = true;
  $('html').removeAttribute('src');
  $('preview').hidden = false;
  $('preview-title').textContent = 'Message ' + row.index + ': ' + (row.subject || '(no subject)');
  addField('Subject', row.subject || '-');
  addField('From', row.from || '-');
  addField('Date', row.date ? row.date + (row.date_source && row.date_source !== 'date' ? ' (from ' + row.date_source.replace('_', ' ') + ')' : '') : '-');
  addField('Size', row.size === undefined ? '-' : row.size + ' bytes');
  addField('Kind', row.kind + (row.deleted ? ' (deleted)' : ''));
  addField('Damage', row.damage || (row.error ? row.error : 'whole'));
  // What was lost or guessed, where it is.
  const lost = [];
  for (const m of row.marks || []) {
    lost.push(`${m.cause}${m.known ? '' : ' (inferred)'}: ${m.length} bytes at byte ${m.position}`);
  }
  for (const c of row.changes || []) {
    lost.push(`put in at byte ${c.position}: ${c.length} bytes` + (c.text ? ` ("${c.text}")` : ''));
  }
  if (row.recovery_field) lost.push('the written file starts with: ' + row.recovery_field.trim());
  if (lost.length) {
    const ul = document.createElement('ul');
    ul.setAttribute('aria-label', 'What was lost or guessed');
    for (const t of lost) {
      const li = document.createElement('li');
      li.textContent = t;
      ul.append(li);
    }
    $('lost').append(ul);
  }
  if (!bytes) {
    $('text').textContent = row.error || 'Nothing to show.';
    return;
  }
  let email;
  try {
    email = await new PostalMime().parse(bytes);
  } catch (error) {
    $('text').textContent = 'Its MIME structure cannot be read here: ' + error;
    return;
  }
  for (const h of email.headers || []) {
    if (['to', 'cc', 'reply-to'].includes(h.key)) addField(h.key.replace(/^./, (c) => c.toUpperCase()), h.value);
  }
  $('text').textContent = email.text || (email.html ? '(HTML only: below)' : '(no text)');
  if (email.html) {
    $('html-box').hidden = false;
    // A document of its own (blob:), in a frame that runs nothing and
    // whose policy forbids every load.
    const url = URL.createObjectURL(new Blob([sanitized(email.html)], { type: 'text/html' }));
    urls.push(url);
    $('html').src = url;
  }
  $('raw-button').onclick = async () => {
    const open = $('raw').hidden;
    $('raw-button').setAttribute('aria-expanded', String(open));
    $('raw').hidden = !open;
    if (open && !$('raw').textContent) {
      const raw = await rawBytes();
      // Bytes past ASCII and controls as \xNN: nothing is hidden.
      let text = '';
      for (const b of raw) {
        text += b === 10 || b === 9 || (b >= 32 && b < 127) ? String.fromCharCode(b) : b === 13 ? '' : '\\x' + b.toString(16).padStart(2, '0');
      }
      $('raw').textContent = text;
    }
  };
  const attachments = email.attachments || [];
  if (!attachments.length) {
    const li = document.createElement('li');
    li.textContent = 'none';
    $('attachments').append(li);
  }
  const crlf = hasCrlf(bytes);
  const shownFor = row.index;
  // Listed together once every one is decoded.
  const items = [];
  for (const [k, a] of attachments.entries()) {
    let content = a.content instanceof ArrayBuffer ? new Uint8Array(a.content) : new TextEncoder().encode(String(a.content));
    // The attachment's bytes are its encoded body decoded by the tool's
    // rule (the module's), so that they are what save-attachments writes.
    const body = !a.nested && a.encodedBody;
    let decoded = null;
    if (body && decode) {
      decoded = await decode(body.encoding, bytes.subarray(body.start, body.end), body.closed);
      if ($('preview').hidden || !$('preview-title').textContent.startsWith('Message ' + shownFor + ':')) return;
      if (decoded && !decoded.failed) content = new Uint8Array(decoded.data);
    } else if (a.mimeType === 'message/rfc822') {
      // A message/rfc822 part is never base64 or quoted-printable: its bytes
      // are the message's own, whose line breaks the parser made bare, and
      // without the last one, which belongs to the boundary after it.
      if (content.length && content[content.length - 1] === 10) content = content.subarray(0, content.length - 1);
      if (crlf) content = withCrlf(content);
    }
    const notes = attachmentNotes(row, body, decoded);
    if (a.nested) notes.push('inside an attached message: save-attachments writes that message whole, not this part of it');
    const url = URL.createObjectURL(new Blob([content], { type: 'application/octet-stream' }));
    urls.push(url);
    const li = document.createElement('li');
    const link = document.createElement('a');
    link.href = url;
    link.download = a.filename || `attachment-${k + 1}.bin`;
    link.textContent = `Download ${a.filename || 'attachment ' + (k + 1)}`;
    li.append(link, ` (${a.mimeType}, ${sizeText(content.length)})`);
    if (notes.length) {
      const ul = document.createElement('ul');
      ul.setAttribute('aria-label', 'What was lost or guessed in ' + (a.filename || 'attachment ' + (k + 1)));
      for (const t of notes) {
        const note = document.createElement('li');
        note.textContent = t;
        ul.append(note);
      }
      li.append(ul);
    }
    items.push(li);
  }
  $('attachments').append(...items);
}
