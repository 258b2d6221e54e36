// The page's side of the Worker: the calls to the library, answered in
// turn, and the translations handed over a part at a time.
'use strict';

// `status` shows the words of a Worker that failed to start.
function quarlenWorkerClient(status) {
  const t = QuarlenI18n.t;

  let worker = null;
  let nextId = 1;
  const waiting = new Map();
  let workerReady;

  // Marks the page's start in the browser's timeline: the Worker made
  // (performance.mark 'quarlen-worker-started') and its module ready
  // ('quarlen-worker-ready'), which the benchmark reads.
  function startWorker() {
    performance.mark('quarlen-worker-started');
    const source = `(${quarlenWorkerMain.toString()})()`;
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    worker = new Worker(url);
    workerReady = new Promise((resolve, reject) => {
      waiting.set(0, { resolve, reject });
      worker.onerror = (e) => {
        reject(new Error(e.message || 'worker error'));
        status(t('workerFailed', e.message || ''));
      };
    });
    worker.onmessage = (event) => {
      // How far a command over a game has come (game_worker.js).
      if (event.data.progress) {
        document.dispatchEvent(new CustomEvent('quarlen-progress', { detail: event.data.progress }));
        return;
      }
      const { id, ok, value, error } = event.data;
      if (id === 0) performance.mark('quarlen-worker-ready');
      const w = waiting.get(id);
      if (!w) return;
      waiting.delete(id);
      if (ok) w.resolve(value); else w.reject(new Error(error));
    };
  }

  // Calls the library in the Worker; `transfer` lists buffers given away.
  async function call(op, args, transfer, staged = false) {
    await workerReady;
    const id = nextId++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ id, op, args, staged }, transfer || []);
    });
  }

  // A call that takes all translations as its last two arguments. A large
  // work is first staged in the Worker a part at a time (about 256 K
  // characters, each part its own task), so that no task of the page
  // copies all of it; one such call at a time, so that parts never mix.
  const PART_UNITS = 262144;
  let withTranslations = Promise.resolve();
  function callWith(op, args, texts, names) {
    const run = async () => {
      let units = 0;
      for (let i = 0; i < texts.length && units <= PART_UNITS; ++i) {
        units += (texts[i] ? texts[i].length : 0) + (names[i] ? names[i].length : 0);
      }
      if (units <= PART_UNITS) return call(op, [...args, texts, names]);
      // The translations as they are now: typing goes on while they cross.
      texts = texts.slice();
      names = names.slice();
      for (let from = 0; from < texts.length || from === 0;) {
        let to = from, size = 0;
        while (to < texts.length && (to === from || size < PART_UNITS)) {
          size += (texts[to] ? texts[to].length : 0) + (names[to] ? names[to].length : 0);
          ++to;
        }
        await call('stage', [from, texts.slice(from, to), names.slice(from, to)]);
        if (to >= texts.length) break;
        from = to;
      }
      return call(op, args, undefined, true);
    };
    const result = withTranslations.then(run, run);
    withTranslations = result.catch(() => {});
    return result;
  }

  // Reads a translation file in the Worker, its bytes given away or a Blob
  // that the Worker reads; its edits come back a part at a time.
  async function readTranslation(data, format) {
    const head = await call('readInParts', [data, format], data instanceof Blob ? [] : [data.buffer]);
    const edits = [];
    while (edits.length < head.count) {
      const part = await call('editsPart', [edits.length, PART_UNITS]);
      // None left: another file was read, or another script opened, since.
      if (part.length === 0) throw new Error('the translation file read was put away before its edits were taken');
      for (const e of part) edits.push(e);
    }
    return { edits, problems: head.problems, reviews: head.reviews };
  }

  // Resolves once the Worker has started (startWorker).
  const ready = () => workerReady;

  return { startWorker, ready, call, callWith, readTranslation };
}
