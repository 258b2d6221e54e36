// Search, filters and replace across a whole game, beside the list of its
// scripts (#game-find): the work is the Worker's (game_find_worker.js),
// which opens every script of the game with its translation file; the
// page lists what it found a page at a time, each result a button that
// opens its script in the editor at its entry. A replacement across the
// game is made in the open script's fields (each a step of its entry's
// history) and, in every other script, by the Worker in the game's
// translation files, where the editor's changes go.
'use strict';

(() => {
  const t = QuarlenI18n.t;
  const $ = (id) => document.getElementById(id);
  const editor = window.quarlenEditor;
  const game = window.quarlenGame;
  const PAGE = 100;  // results listed at a time

  let shown = 0;     // results listed
  let count = 0;     // results found
  let speakersMade = false;

  // The game's filter of review offers the open script's options, which
  // keep their names in each language.
  for (const option of $('review-filter').options) $('game-find-review').appendChild(option.cloneNode(true));

  const filters = () => ({ speaker: $('game-find-speaker').value, review: $('game-find-review').value });
  const say = (text) => { $('game-find-status').textContent = text; };

  // The speakers of the whole game, offered once the filter is first used
  // (they are made anew for each game opened).
  async function offerSpeakers() {
    if (speakersMade || !game.rows().length) return;
    speakersMade = true;
    const select = $('game-find-speaker');
    for (const s of await editor.call('gameSpeakers', [])) {
      const option = document.createElement('option');
      option.value = s;
      option.textContent = s.replace(/^\[|\]$/g, '');
      select.appendChild(option);
    }
  }

  async function find() {
    if (!game.rows().length) return;
    if (!(await game.commit())) return;
    count = await editor.call('gameFind', [$('game-find-text').value, $('game-find-in').value, filters()]);
    shown = 0;
    $('game-find-results').textContent = '';
    await showMore();
    say(t('gameFound', count));
  }

  // The next page of results: each its script's path and entry's label
  // (the button, by which it is named), its speaker, reference and
  // translation as text.
  async function showMore() {
    const part = await editor.call('gameFound', [shown, PAGE]);
    const list = document.createDocumentFragment();
    for (const r of part) {
      const li = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'found';
      button.textContent = `${r.path} ${r.label}`;
      button.addEventListener('click', () => goTo(r));
      const about = document.createElement('span');
      about.className = 'found-texts';
      about.id = `found-${shown}`;
      const speaker = r.speaker ? `${r.speaker} ` : '';
      const translation = r.text ?? r.name ?? '';
      about.textContent = `${speaker}${r.reference}${translation ? ` → ${translation}` : ''}` +
        (r.review ? ` · ${t('reviewMarked')}` : '');
      button.setAttribute('aria-describedby', about.id);
      li.append(button, about);
      list.appendChild(li);
      ++shown;
    }
    $('game-find-results').appendChild(list);
    const more = $('game-find-more');
    more.hidden = shown >= count;
    more.textContent = t('moreResults', shown, count);
  }

  // Opens the result's script (unless it is open) and focuses its entry.
  async function goTo(r) {
    if (!game.open() || game.openPath() !== r.path) await game.openScript(r.path);
    if (game.openPath() === r.path) editor.goTo(r.entry, r.inName);
  }

  // Replaces the text to find across the game: in the open script's
  // fields, and in every other script's translation file by the Worker,
  // each replacement measured against its budget first. Those not made
  // are listed with the library's words.
  async function replace() {
    const find = $('game-find-text').value, by = $('game-replace-by').value;
    if (!find || !game.rows().length) return;
    if (!(await game.commit(true))) return;
    const open = game.open() ? game.openPath() : '';
    const cp = Number($('codepage').value);
    const result = await editor.call('gameReplace', [find, by, filters(), cp, open]);
    const problems = [];
    let made = result.made;
    if (open) {
      const here = await editor.replaceInOpen(find, by, filters());
      if (here) {
        made += here.made;
        // Those of the open script name their rows (a link to each).
        for (const p of here.refused) problems.push({ ...p, text: `${open} ${p.text}` });
      }
    }
    for (const r of result.refused) {
      const lab = r.label + (r.isName ? ' name' : '');
      const text = `${r.path} ${lab}: ${editor.notReplacedWords(r.isName, r.over, r.bytes, r.budget)}`;
      problems.push({ line: 0, label: '', message: text, text });
    }
    const refused = problems.length;
    for (const p of result.problems) problems.push({ line: 0, label: '', message: p.text, text: `${p.path}: ${p.text}` });
    await game.commit(true);
    await game.refresh();
    say(t('replaced', made, refused));
    editor.status(t('replaced', made, refused));
    if (problems.length) editor.showProblems(problems, t('gameNotReplacedTitle', problems.length));
  }

  $('game-find-button').addEventListener('click', find);
  $('game-find-text').addEventListener('keydown', (e) => { if (e.key === 'Enter') find(); });
  $('game-find-more').addEventListener('click', showMore);
  $('game-find-speaker').addEventListener('focus', offerSpeakers);
  $('game-find-speaker').addEventListener('mousedown', offerSpeakers);
  $('game-replace-button').addEventListener('click', replace);
  // A game opened anew: its speakers are its own, no result stands.
  document.addEventListener('quarlen-game-opened', () => {
    speakersMade = false;
    const select = $('game-find-speaker');
    while (select.options.length > 1) select.remove(1);
    $('game-find-results').textContent = '';
    $('game-find-more').hidden = true;
    shown = count = 0;
    say('');
  });
  // The list's name, in the page's language.
  const nameList = () => $('game-find-results').setAttribute('aria-label', t('gameFindResults'));
  nameList();
  $('language').addEventListener('change', () => {
    nameList();
    if (count) $('game-find-more').textContent = t('moreResults', shown, count);
  });
})();
