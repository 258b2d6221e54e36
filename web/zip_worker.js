// The Worker that unpacks a zip off the page's thread (bundled after
// fflate by web/bundle_zip_worker.cmake). It is given { data, limits }
// (limits: member, total, ratio) and answers { ok: true, files } with
// each file's { path, bytes }, or { ok: false, why, member, size, limit }
// where why is damaged, truncated, unsafe, tooLarge, total, packed or
// lies. Each member's declared sizes are weighed before it is inflated,
// and its bytes again as they come out.
'use strict';

// A member's path that is absolute, names a drive, climbs out with ..
// or uses a backslash: the page refuses it rather than change it.
function quarlenUnsafePath(path) {
  return path.startsWith('/') || /^[A-Za-z]:/.test(path) || path.includes('\\') ||
    path.split('/').includes('..');
}

// fflate's errors of data that stops inside a member: a member's deflate
// stream cut short (0), or the zip ending inside a member (13).
const endedEarly = (e) => !!e && (e.code === 0 || e.code === 13);

// The zip in `data` unpacked within `limits`, as the answer above.
function quarlenUnpack(data, limits) {
  const b4 = (at) => (data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (data[at + 3] << 24)) >>> 0;
  const files = [];
  let total = 0;
  let current = '';       // the member being read
  let open = 0;           // members started and not yet ended
  let refusal = null;
  const refuse = (why, member, size, limit) => {
    if (!refusal) refusal = { ok: false, why, member, size, limit };
    throw refusal;
  };
  // A zip starts with a member's header, or is empty (its end record
  // alone); it ends with its end record, in its last 64 KiB and 22 bytes.
  if (data.length < 22 || (b4(0) !== 0x04034b50 && b4(0) !== 0x06054b50)) return { ok: false, why: 'damaged', member: '' };
  let ended = false;
  for (let at = data.length - 22; at >= Math.max(0, data.length - 65557) && !ended; --at) ended = b4(at) === 0x06054b50;
  const unzip = new fflate.Unzip((file) => {
    const path = file.name;
    current = path;
    if (quarlenUnsafePath(path)) refuse('unsafe', path);
    if (path.endsWith('/') || path.startsWith('__MACOSX/')) return;
    const declared = file.originalSize;
    if (declared !== undefined) {
      if (declared > limits.member) refuse('tooLarge', path, declared, limits.member);
      if (total + declared > limits.total) refuse('total', path, total + declared, limits.total);
      if (declared > file.size * limits.ratio + 4096) refuse('packed', path, declared, file.size);
    }
    const parts = [];
    let size = 0;
    ++open;
    file.ondata = (err, part, final) => {
      if (err) refuse(endedEarly(err) ? 'truncated' : 'damaged', path);
      size += part.length;
      total += part.length;
      if (declared !== undefined && size > declared) refuse('lies', path, size, declared);
      if (size > limits.member) refuse('tooLarge', path, size, limits.member);
      if (total > limits.total) refuse('total', path, total, limits.total);
      parts.push(part);
      if (!final) return;
      --open;
      if (declared !== undefined && size !== declared) refuse('damaged', path);
      // A buffer of its own, to be handed to the page (a stored member's
      // parts are views of the zip's).
      const bytes = new Uint8Array(size);
      for (let k = 0, o = 0; k < parts.length; o += parts[k].length, ++k) bytes.set(parts[k], o);
      files.push({ path, bytes });
    };
    file.start();
  });
  unzip.register(fflate.UnzipInflate);
  const piece = 1 << 20;
  try {
    for (let at = 0; at < data.length || at === 0; at += piece) {
      unzip.push(data.subarray(at, at + piece), at + piece >= data.length);
    }
  } catch (e) {
    if (refusal) return refusal;
    return { ok: false, why: endedEarly(e) ? 'truncated' : 'damaged', member: current };
  }
  if (open) return { ok: false, why: ended ? 'damaged' : 'truncated', member: current };
  if (!ended) return { ok: false, why: 'truncated', member: current };
  return { ok: true, files };
}

if (typeof self !== 'undefined' && typeof window === 'undefined') {
  self.onmessage = (event) => {
    const { data, limits } = event.data;
    const reply = quarlenUnpack(new Uint8Array(data), limits);
    self.postMessage(reply, reply.ok ? reply.files.map((f) => f.bytes.buffer) : []);
  };
}
