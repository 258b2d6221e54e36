// The page's words in English and Simplified Chinese. The language comes
// from the browser's, and the switch in the page overrides it.
'use strict';

const QuarlenI18n = (() => {
  // A file's size for reading: KiB or MiB.
  const mib = (n) => (n < 1048576 ? `${(n / 1024).toFixed(1)} KiB`
    : `${(n / 1048576).toFixed(n < 10485760 ? 1 : 0)} MiB`);
  // An English count and its noun: "1 entry", "2 entries", "0 entries".
  const count = (n, one, many) => `${n} ${n === 1 ? one : many}`;
  const entries = (n) => count(n, 'entry', 'entries');
  const problems = (n) => count(n, 'problem', 'problems');
  // An English list: "a", "a and b", "a, b and c".
  const list = (items, last) => (items.length < 2 ? items.join('')
    : `${items.slice(0, -1).join(', ')} ${last} ${items[items.length - 1]}`);
  // The library's labels of its formats in Chinese, where they are words.
  const labels = { Text: '文本', Workbook: '工作簿' };
  const words = {
    en: {
      openScript: 'Open script',
      openTranslation: 'Open translation',
      codepage: 'Code page',
      format: 'Format',
      // A format in the select: the library's label and its extension.
      formatOption: (label, extension) => `${label} (${extension})`,
      saveTranslation: 'Save translation',
      downloadScript: 'Download new script',
      language: 'Language',
      show: 'Show',
      filterAll: 'All entries',
      filterUntranslated: 'Untranslated',
      filterProblems: 'Problems',
      search: 'Search',
      nextUntranslated: 'Next untranslated',
      keys: 'Alt+N: next untranslated · Ctrl+↑/↓: previous/next entry · PageUp/PageDown: a page · Ctrl+Home/End: first/last · Alt+Insert: copy the reference · Ctrl+Shift+F: fill identical lines · Ctrl+Z/Ctrl+Y: undo/redo the entry · Ctrl+S: save translation (in a game: Save translations) · Alt+L: the Scripts list',
      restore: 'Restore',
      discard: 'Discard',
      dropHint: 'Open a script (.s), or drop it on the page, optionally with its translation file.',
      kind0: 'Message',
      kind1: 'E-mail',
      kind2: 'Choice',
      name: 'name',
      bytes: (n, budget) => `${n} / ${count(budget, 'byte', 'bytes')}`,
      budgetOnly: (budget) => count(budget, 'byte', 'bytes'),
      noRoom: 'no room',
      character: (n) => `character ${n}`,
      noCode: (cp) => `no code in ${cp}`,
      // How far over its room a field is: the library's own words, which
      // the inserter's problems use too.
      over: (words) => words,
      marker: 'starts with ＃ (81 94): it would turn into a speaker name',
      // What the chosen format cannot carry, in the library's words, and
      // the extensions of the formats that can.
      cannotCarry: (message, others) => (others.length ? `${message} (${list(others, 'and')} hold it)` : message),
      progress: (done, all) =>
        `${done} of ${all} translated (${all ? Math.floor((100 * done) / all) : 0} %)`,
      opening: (name) => `Opening ${name} …`,
      reading: (name) => `Reading ${name} …`,
      restoring: (percent) => `Restoring the kept work … ${percent} %`,
      opened: (name, n) => `${name}: ${entries(n)}`,
      readTranslation: (name, n) => `${name}: ${count(n, 'translation', 'translations')} read`,
      notTranslationOf: 'Open a script first.',
      noFormat: (name, list) => `${name}: the page reads translation files of the formats ${list}`,
      restoreOffer: (when, n) => `Work on this script kept in this browser (${when}, ${entries(n)} translated).`,
      restored: (n) => `${entries(n)} restored`,
      problemsTitle: (n) => `${problems(n)}: the new script was not made`,
      readProblemsTitle: (n) => `${problems(n)} in the translation file`,
      saveProblemsTitle: (n) => `${problems(n)}: the translation file was not saved`,
      warningsTitle: (n) => `The new script was made; ${count(n, "kept text", "kept texts")} left in code page 932`,
      savedScript: (name, changed) => `${name} made: ${entries(changed)} changed`,
      savedTranslation: (name) => `${name} saved`,
      savedTranslationAnew: (name, why) => `${name} saved, made anew from the fields: the file opened could not be edited in place (${why}), so what else it held (comments, a header) is not in it`,
      workerFailed: (why) => `The page could not start its worker: ${why}`,
      failed: (why) => `Failed: ${why}`,
      noStorage: 'This browser keeps no work for this page (no IndexedDB): save the translation file often.',
      held: 'Another tab holds the work on this script: here it is read-only, until that tab is closed or opens another script.',
      tookOver: 'The other tab let this script go: this tab now holds its work.',
      tooLarge: (name, size, limit) =>
        `${name} is not opened: it is ${size.toLocaleString('en')} bytes (${mib(size)}), and the page opens files of up to ${limit.toLocaleString('en')} bytes (${mib(limit)})`,
      rescueDownload: 'Download kept work',
      rescueDiscard: 'Discard kept work',
      rescueOffer: (name) => `Restoring the work kept on ${name || 'a script'} stopped the page last time, so it is not restored again. Download it as a file, then discard it to work on the script here.`,
      restoredUnder: (n) => `${count(n, 'kept entry', 'kept entries')} restored under what you typed, so that none of either is lost`,
      closeProblems: 'Close problems',
      discarded: 'The kept work is discarded.',
      notDiscarded: 'Another tab holds this work: it is not discarded.',
      nothingKept: 'No work is kept for this script any more.',
      // A whole game (game.js).
      openGame: 'Open game',
      openTranslations: 'Open translations',
      saveTranslations: 'Save translations',
      downloadGame: 'Download new game',
      partial: 'Partial (entries with problems keep the script\'s text)',
      fillGame: 'Fill in the game',
      scripts: 'Scripts',
      notStarted: 'not started',
      scriptProgress: (done, all, problems) => `${done} of ${all} translated${problems ? `, ${problems} ${problems === 1 ? 'problem' : 'problems'}` : ''}`,
      changed: 'changed',
      gameOpened: (name, n) => `${name}: ${n} ${n === 1 ? 'script' : 'scripts'}`,
      noScripts: (name) => `${name} holds no script (.s)`,
      notRead: (folder, path) => `The browser could not read ${path} in ${folder}: nothing opened`,
      gameRefused: 'The new scripts were not made: the problems are listed',
      gameProblemsTitle: (n) => `${problems(n)}: the new game was not made`,
      savedGameZip: (name, n) => `${name} saved: ${n} ${n === 1 ? 'file' : 'files'}`,
      zipping: (name, done, n) => `Making ${name} … ${done} of ${n} files`,
      zip_damaged: (zip, member) => (member ? `${zip} is not opened: ${member} in it is damaged`
        : `${zip} is not opened: it is damaged, or not a zip`),
      zip_truncated: (zip, member) => `${zip} is not opened: it is cut short${member ? `, in ${member}` : ''}`,
      zip_unsafe: (zip, member) =>
        `${zip} is not opened: the path ${member} in it is absolute, climbs out of the zip with .., or uses \\`,
      zip_tooLarge: (zip, member, size, limit) =>
        `${zip} is not opened: ${member} in it unpacks to ${size.toLocaleString('en')} bytes (${mib(size)}), and the page opens files of up to ${limit.toLocaleString('en')} bytes (${mib(limit)})`,
      zip_total: (zip, member, size, limit) =>
        `${zip} is not opened: its files unpack to more than ${limit.toLocaleString('en')} bytes (${mib(limit)}), at ${member}`,
      zip_packed: (zip, member, size, packed) =>
        `${zip} is not opened: ${member} in it says it unpacks to ${size.toLocaleString('en')} bytes from ${packed.toLocaleString('en')}, more than any real file packs`,
      zip_lies: (zip, member, size, declared) =>
        `${zip} is not opened: ${member} in it unpacks to more than the ${declared.toLocaleString('en')} bytes it says`,
      gameProgress: (step, done, n, current) => `${step} ${done} of ${count(n, 'script', 'scripts')}: ${current}`,
      inserting: (name) => `Making the new scripts of ${name} …`,
      filling: (name) => `Filling in ${name} …`,
      fillIdentical: (n, isName, speaker) => (n == null ? 'Fill identical lines'
        : isName ? `Give ${count(n, 'record', 'records')} of ${speaker} this name`
          : `Fill ${count(n, 'identical line', 'identical lines')}`),
      filledIdentical: (here, elsewhere, left) => `${count(here + (elsewhere ? elsewhere.filled : 0), 'line', 'lines')} filled` +
        (elsewhere ? ` (${here} in this script, ${elsewhere.filled} in the game's files)` : '') +
        (left ? `; ${left} left: no room, or a character without a code` : ''),
      savedIntoFolder: (name, n) => `${n} ${n === 1 ? 'file' : 'files'} saved into ${name}`,
      notAllowed: (name) => `The browser did not allow writing into ${name}: nothing saved`,
      openGameFirst: 'Open a game first.',
      keptEarlier: (path, n) => `Work on an earlier version of ${path} is kept in this browser (${n} ${n === 1 ? 'entry' : 'entries'}), merged into this one as quarlen extract merges it:`,
      restoreMerged: 'Restore merged work',
      dismissKept: 'Not now',
      fileHoldsMore: (name, why) => `${name} cannot be edited in place (${why}): typing into this script makes the file anew from its fields, without what else it holds (comments, a header)`,
      madeAnew: (name, why) => `${name} was made anew from the fields: the file could not be edited in place (${why}), so what else it held (comments, a header) is not in it`,
      speakerFilter: 'Speaker',
      anySpeaker: 'Any speaker',
      reviewFilter: 'Review',
      reviewAny: 'Any entry',
      reviewMarked: 'Kept for review',
      reviewUnmarked: 'Not for review',
      replaceHeading: 'Replace in translations',
      replaceFind: 'Find',
      replaceBy: 'Replace with',
      replaceAll: 'Replace all',
      replaced: (made, refused) => `${count(made, 'replacement', 'replacements')} made` +
        (refused ? `, ${refused} not made: over the budget` : ''),
      notReplaced: (isName, words) => `not replaced: the ${isName ? 'name' : 'text'} with the replacement ${words}`,
      notReplacedTitle: (n) => `${count(n, 'replacement', 'replacements')} not made: over the budget`,
      reviewMark: (label, previous) => `Kept for review: the script changed this line; the translation was made for${label ? ` ${label}` : ''}: ${previous}`,
      accept: (label) => `Accept ${label}`,
      notScript: ': no record of any kind found in it; it may not be a script',
      accepted: (label) => `${label}: the mark of review is cleared; its translation goes in`,
      gameFindTitle: 'Across the game',
      gameFindText: 'Find in the game',
      gameFindIn: 'Look in',
      gameFindAll: 'References and translations',
      gameFindReferences: 'References',
      gameFindTranslations: 'Translations',
      gameFindSpeaker: 'Speaker in the game',
      gameFindReview: 'Review in the game',
      gameFindButton: 'Search the game',
      gameReplaceBy: 'Replace in the game with',
      gameReplaceButton: 'Replace in the game',
      gameFindResults: 'Results',
      gameFound: (n) => `${entries(n)} found in the game`,
      moreResults: (shown, n) => `Show more results (${shown} of ${n} shown)`,
      gameNotReplacedTitle: (n) => `${count(n, 'replacement', 'replacements')} not made`,
      // The page's help: every key, by where it works (index.html).
      keysInField: 'In a field',
      keyTab: 'Tab/Shift+Tab: the next/previous field',
      keyEnter: 'Enter: the next entry',
      keyMove: 'Ctrl+↑/↓: the previous/next entry',
      keyPage: 'PageUp/PageDown: a page of entries up/down',
      keyEnds: 'Ctrl+Home/End: the first/last entry',
      keyNext: 'Alt+N: the next untranslated entry (in a game, on into the next script not translated)',
      keyCopy: 'Alt+Insert: the reference copied into the field',
      keyFill: 'Ctrl+Shift+F: fill identical lines',
      keyUndo: 'Ctrl+Z, Ctrl+Y (or Ctrl+Shift+Z): undo, redo the entry\'s last change',
      keySave: 'Ctrl+S (⌘S): save translation; in a game, Save translations (every translation file of the game)',
      keysInGame: 'In a game',
      keyList: 'Alt+L: to the Scripts list, on the open script',
      keyListMove: '↑/↓, Home/End in the list: the previous/next, first/last script',
      keyListOpen: 'Enter in the list: open the script, the focus in its first field to translate',
      keyFind: 'Enter in Find in the game: search the game',
      keysInProblems: 'In a list of problems',
      keyProblemMove: '↑/↓, PageUp/PageDown, Home/End: from problem to problem',
      keyProblemOpen: 'Enter on a problem: its entry (in a game, in its script)',
      restoreOfferTyped: (when, n) => `Work on this script kept in this browser (${when}): ${entries(n)} typed here.`,
      restoreOfferWeighed: (when, n, both) => `Work on this script kept in this browser (${when}): ${entries(n)} typed here and not in the file, ${both} of them also changed in the file since (those come back marked for review).`,
      inTheFile: 'the translation file',
      reviewFileMark: (previous) => `Kept for review: typed here, and changed in the translation file since; the file has: ${previous}`,
      gameKeptOffer: (n) => `Work kept in this browser on ${count(n, 'script', 'scripts')} of this game, not in its translation files:`,
      gameKeptScript: (path, n) => `${path}: ${entries(n)}`,
      restoreGameKept: "Restore the game's kept work",
      leaveGameKept: 'Leave it kept',
      gameKeptRestored: (n, scripts) => `${entries(n)} of kept work restored in ${count(scripts, 'script', 'scripts')}`,
      keptLeftOut: (paths) => `The work kept in this browser on ${list(paths, 'and')} is not restored: it is left out of what is made now. Go on without it?`,
      leaveOutKept: 'Go on without it',
      keepKept: 'Cancel',
      // The box, the terms and the named checks (box_view.js).
      boxWrapAll: 'Wrap all',
      boxWrap: 'Wrap',
      boxWrapEntry: (label) => `Wrap ${label}`,
      boxLabel: (label, kind, width, lines) => `${label}: the ${kind} box, ${width} cells wide${lines ? `, ${lines} lines` : ''}`,
      boxCells: (cells, width) => `${cells}/${width}`,
      boxCellsOver: (cells, width) => `${cells}/${width}: past the box by ${cells - width}`,
      boxPastLines: (lines) => `past the box's ${lines} lines: next page`,
      boxWrapped: (made, left) => `${count(made, 'text', 'texts')} wrapped${left ? `; ${left} cannot fit and are left as they are` : ''}`,
      boxWrapLeft: (label, words) => `${label}: cannot wrap: ${words}`,
      boxFits: (label) => `${label} fits its box`,
      boxLeftTitle: (n) => `${count(n, 'text', 'texts')} left as they are`,
      boxTerms: 'Terms:',
      boxTermOpen: (term) => `${term} (no translation yet)`,
      boxCheckFilter: (name) => `Check: ${name}`,
      boxCheckWarning: (name, words) => `${name}: ${words}`,
      boxFileRefused: (name, error) => `${name} not taken: ${error}`,
    },
    'zh-CN': {
      openScript: '打开脚本',
      openTranslation: '打开翻译',
      codepage: '代码页',
      format: '格式',
      formatOption: (label, extension) => `${labels[label] ?? label} (${extension})`,
      saveTranslation: '保存翻译',
      downloadScript: '下载新脚本',
      language: '语言',
      show: '显示',
      filterAll: '全部条目',
      filterUntranslated: '未翻译',
      filterProblems: '有问题',
      search: '搜索',
      nextUntranslated: '下一个未翻译',
      keys: 'Alt+N：下一个未翻译 · Ctrl+↑/↓：上一个/下一个条目 · PageUp/PageDown：翻一页 · Ctrl+Home/End：第一个/最后一个 · Alt+Insert：复制原文 · Ctrl+Shift+F：填充相同的行 · Ctrl+Z/Ctrl+Y：撤销/重做本条目 · Ctrl+S：保存翻译（游戏中：保存全部翻译） · Alt+L：脚本列表',
      restore: '恢复',
      discard: '丢弃',
      dropHint: '打开脚本（.s），或把它拖到页面上，可同时带上它的翻译文件。',
      kind0: '消息',
      kind1: '邮件',
      kind2: '选项',
      name: '名字',
      bytes: (n, budget) => `${n} / ${budget} 字节`,
      budgetOnly: (budget) => `${budget} 字节`,
      noRoom: '没有空间',
      character: (n) => `第 ${n} 个字符`,
      noCode: (cp) => `${cp} 中没有此字符`,
      over: (words, n, budget) => (n > budget
        ? `需要 ${n} 字节，只能容纳 ${budget} 字节（多 ${n - budget} 字节）`
        : `需要 ${n} 字节，这里连空文本也放不下`),
      marker: '以 ＃（81 94）开头：会变成说话人名字',
      cannotCarry: (message, others) => (others.length
        ? `所选格式无法保存：${message}（${others.join('、')} 可以保存）` : `所选格式无法保存：${message}`),
      progress: (done, all) =>
        `已翻译 ${done} / ${all}（${all ? Math.floor((100 * done) / all) : 0} %）`,
      opening: (name) => `正在打开 ${name} …`,
      reading: (name) => `正在读入 ${name} …`,
      restoring: (percent) => `正在恢复保存的工作 … ${percent}%`,
      opened: (name, n) => `${name}：${n} 个条目`,
      readTranslation: (name, n) => `${name}：读入 ${n} 条翻译`,
      notTranslationOf: '请先打开脚本。',
      noFormat: (name, list) => `${name}：本页只能读取以下格式的翻译文件：${list}`,
      restoreOffer: (when, n) => `此浏览器保存了这个脚本的工作（${when}，已翻译 ${n} 个条目）。`,
      restored: (n) => `已恢复 ${n} 个条目`,
      problemsTitle: (n) => `${n} 个问题：没有生成新脚本`,
      readProblemsTitle: (n) => `翻译文件中有 ${n} 个问题`,
      saveProblemsTitle: (n) => `${n} 个问题：没有保存翻译文件`,
      warningsTitle: (n) => `已生成新脚本；${n} 处保留的原文仍为代码页 932`,
      savedScript: (name, changed) => `已生成 ${name}：更改了 ${changed} 个条目`,
      savedTranslation: (name) => `已保存 ${name}`,
      savedTranslationAnew: (name, why) => `已保存 ${name}，根据字段重新生成：打开的文件无法就地修改（${why}），其中的其他内容（注释、文件头）不在其中`,
      workerFailed: (why) => `页面无法启动后台线程：${why}`,
      failed: (why) => `失败：${why}`,
      noStorage: '此浏览器不能为本页保存工作（没有 IndexedDB）：请经常保存翻译文件。',
      held: '另一个标签页正在处理这个脚本的工作：此处为只读，直到那个标签页关闭或打开其他脚本。',
      tookOver: '另一个标签页已放开这个脚本：现在由此标签页保存它的工作。',
      tooLarge: (name, size, limit) =>
        `未打开 ${name}：它有 ${size.toLocaleString('zh-CN')} 字节（${mib(size)}），本页最多打开 ${limit.toLocaleString('zh-CN')} 字节（${mib(limit)}）的文件`,
      rescueDownload: '下载保存的工作',
      rescueDiscard: '丢弃保存的工作',
      rescueOffer: (name) => `上次恢复 ${name || '脚本'} 的已保存工作时页面中止了，因此不会再自动恢复。请先把它下载为文件，再丢弃它，才能在此继续处理这个脚本。`,
      restoredUnder: (n) => `已在你输入的内容之下恢复 ${n} 个保存的条目，两者都没有丢失`,
      closeProblems: '关闭问题列表',
      discarded: '已丢弃保存的工作。',
      notDiscarded: '另一个标签页正在处理这份工作：没有丢弃。',
      nothingKept: '这个脚本已没有保存的工作。',
      // A whole game (game.js).
      openGame: '打开游戏',
      openTranslations: '打开翻译文件夹',
      saveTranslations: '保存全部翻译',
      downloadGame: '下载新游戏',
      partial: '部分插入（有问题的条目保留原文）',
      fillGame: '填充整个游戏',
      scripts: '脚本',
      notStarted: '未开始',
      scriptProgress: (done, all, problems) => `已翻译 ${done} / ${all}${problems ? `，${problems} 个问题` : ''}`,
      changed: '已更改',
      gameOpened: (name, n) => `${name}：${n} 个脚本`,
      noScripts: (name) => `${name} 中没有脚本（.s）`,
      notRead: (folder, path) => `浏览器无法读取 ${folder} 中的 ${path}：未打开任何内容`,
      gameRefused: '没有生成新脚本：问题已列出',
      gameProblemsTitle: (n) => `${n} 个问题：没有生成新游戏`,
      savedGameZip: (name, n) => `已保存 ${name}：${n} 个文件`,
      zipping: (name, done, n) => `正在生成 ${name} … ${done} / ${n} 个文件`,
      zip_damaged: (zip, member) => (member ? `未打开 ${zip}：其中的 ${member} 已损坏`
        : `未打开 ${zip}：它已损坏，或不是 zip 文件`),
      zip_truncated: (zip, member) => `未打开 ${zip}：它不完整${member ? `，断在 ${member}` : ''}`,
      zip_unsafe: (zip, member) =>
        `未打开 ${zip}：其中的路径 ${member} 是绝对路径、用 .. 跳出了 zip，或含有 \\`,
      zip_tooLarge: (zip, member, size, limit) =>
        `未打开 ${zip}：其中的 ${member} 解压后有 ${size.toLocaleString('zh-CN')} 字节（${mib(size)}），本页最多打开 ${limit.toLocaleString('zh-CN')} 字节（${mib(limit)}）的文件`,
      zip_total: (zip, member, size, limit) =>
        `未打开 ${zip}：其中的文件解压后超过 ${limit.toLocaleString('zh-CN')} 字节（${mib(limit)}），在 ${member} 处`,
      zip_packed: (zip, member, size, packed) =>
        `未打开 ${zip}：其中的 ${member} 声称由 ${packed.toLocaleString('zh-CN')} 字节解压为 ${size.toLocaleString('zh-CN')} 字节，超出任何真实文件的压缩比`,
      zip_lies: (zip, member, size, declared) =>
        `未打开 ${zip}：其中的 ${member} 解压后超过它声称的 ${declared.toLocaleString('zh-CN')} 字节`,
      gameProgress: (step, done, n, current) => `${step} ${done} / ${n} 个脚本：${current}`,
      inserting: (name) => `正在生成 ${name} 的新脚本 …`,
      filling: (name) => `正在填充 ${name} …`,
      fillIdentical: (n, isName, speaker) => (n == null ? '填充相同的行'
        : isName ? `为 ${speaker} 的 ${n} 条记录填上此名字` : `填充 ${n} 行相同的文本`),
      filledIdentical: (here, elsewhere, left) => `已填充 ${here + (elsewhere ? elsewhere.filled : 0)} 行` +
        (elsewhere ? `（本脚本 ${here} 行，游戏的其他文件 ${elsewhere.filled} 行）` : '') +
        (left ? `；${left} 行未填充：空间不足或有无法编码的字符` : ''),
      savedIntoFolder: (name, n) => `已将 ${n} 个文件保存到 ${name}`,
      notAllowed: (name) => `浏览器不允许写入 ${name}：没有保存任何文件`,
      openGameFirst: '请先打开游戏。',
      keptEarlier: (path, n) => `此浏览器保存了 ${path} 旧版本的工作（${n} 个条目），已按 quarlen extract 的方式合并到此版本：`,
      restoreMerged: '恢复合并后的工作',
      dismissKept: '暂不',
      fileHoldsMore: (name, why) => `${name} 无法就地修改（${why}）：在此脚本中输入后，会根据字段重新生成该文件，不再包含其中的其他内容（注释、文件头）`,
      madeAnew: (name, why) => `${name} 已根据字段重新生成：该文件无法就地修改（${why}），其中的其他内容（注释、文件头）不在其中`,
      speakerFilter: '说话人',
      anySpeaker: '任意说话人',
      reviewFilter: '审阅',
      reviewAny: '任意条目',
      reviewMarked: '待审阅',
      reviewUnmarked: '无需审阅',
      replaceHeading: '在译文中替换',
      replaceFind: '查找',
      replaceBy: '替换为',
      replaceAll: '全部替换',
      replaced: (made, refused) => `已替换 ${made} 处` + (refused ? `，${refused} 处超出预算未替换` : ''),
      notReplaced: (isName, words) => `未替换：替换后的${isName ? '名字' : '文本'}${words}`,
      notReplacedTitle: (n) => `${n} 处替换未进行：超出预算`,
      reviewMark: (label, previous) => `待审阅：脚本中这一行已更改；译文原为${label ? ` ${label} ` : ''}所作：${previous}`,
      accept: (label) => `接受 ${label}`,
      notScript: '：其中找不到任何记录，它可能不是脚本',
      accepted: (label) => `${label}：已清除审阅标记，其译文将被写入`,
      gameFindTitle: '整个游戏',
      gameFindText: '在游戏中查找',
      gameFindIn: '查找范围',
      gameFindAll: '原文和译文',
      gameFindReferences: '原文',
      gameFindTranslations: '译文',
      gameFindSpeaker: '游戏中的说话人',
      gameFindReview: '游戏中的审阅',
      gameFindButton: '搜索游戏',
      gameReplaceBy: '在游戏中替换为',
      gameReplaceButton: '在游戏中替换',
      gameFindResults: '结果',
      gameFound: (n) => `在游戏中找到 ${n} 个条目`,
      moreResults: (shown, n) => `显示更多结果（已显示 ${shown} / ${n}）`,
      gameNotReplacedTitle: (n) => `${n} 处替换未进行`,
      keysInField: '在输入框中',
      keyTab: 'Tab/Shift+Tab：下一个/上一个输入框',
      keyEnter: 'Enter：下一个条目',
      keyMove: 'Ctrl+↑/↓：上一个/下一个条目',
      keyPage: 'PageUp/PageDown：向上/向下翻一页条目',
      keyEnds: 'Ctrl+Home/End：第一个/最后一个条目',
      keyNext: 'Alt+N：下一个未翻译的条目（游戏中会继续到下一个未译完的脚本）',
      keyCopy: 'Alt+Insert：把原文复制到输入框',
      keyFill: 'Ctrl+Shift+F：填充相同的行',
      keyUndo: 'Ctrl+Z、Ctrl+Y（或 Ctrl+Shift+Z）：撤销、重做本条目的上一次修改',
      keySave: 'Ctrl+S（⌘S）：保存翻译；游戏中为保存全部翻译（游戏的每个翻译文件）',
      keysInGame: '在游戏中',
      keyList: 'Alt+L：转到脚本列表中打开的脚本',
      keyListMove: '列表中的 ↑/↓、Home/End：上一个/下一个、第一个/最后一个脚本',
      keyListOpen: '列表中的 Enter：打开脚本，焦点移到它第一个要翻译的输入框',
      keyFind: '在“在游戏中查找”中按 Enter：搜索游戏',
      keysInProblems: '在问题列表中',
      keyProblemMove: '↑/↓、PageUp/PageDown、Home/End：逐个浏览问题',
      keyProblemOpen: '在问题上按 Enter：转到它的条目（游戏中会打开它的脚本）',
      restoreOfferTyped: (when, n) => `此浏览器保存了这个脚本的工作（${when}）：在此输入了 ${n} 个条目。`,
      restoreOfferWeighed: (when, n, both) => `此浏览器保存了这个脚本的工作（${when}）：在此输入的 ${n} 个条目与文件不同，其中 ${both} 个此后在文件中也已更改（恢复后标为待审阅）。`,
      inTheFile: '翻译文件',
      reviewFileMark: (previous) => `待审阅：此处输入过，此后翻译文件中也已更改；文件中为：${previous}`,
      gameKeptOffer: (n) => `此浏览器保存了这个游戏 ${n} 个脚本的工作，尚未写入其翻译文件：`,
      gameKeptScript: (path, n) => `${path}：${n} 个条目`,
      restoreGameKept: '恢复游戏保存的工作',
      leaveGameKept: '暂且保留',
      gameKeptRestored: (n, scripts) => `已在 ${scripts} 个脚本中恢复 ${n} 个保存的条目`,
      keptLeftOut: (paths) => `此浏览器保存的 ${paths.join('、')} 的工作尚未恢复，将不包含在现在生成的文件中。仍要继续吗？`,
      leaveOutKept: '不包含它，继续',
      keepKept: '取消',
      boxWrapAll: '全部换行',
      boxWrap: '换行',
      boxWrapEntry: (label) => `为 ${label} 换行`,
      boxLabel: (label, kind, width, lines) => `${label}：${kind} 框，宽 ${width} 格${lines ? `，${lines} 行` : ''}`,
      boxCells: (cells, width) => `${cells}/${width}`,
      boxCellsOver: (cells, width) => `${cells}/${width}：超出框 ${cells - width} 格`,
      boxPastLines: (lines) => `超出框的 ${lines} 行：下一页`,
      boxWrapped: (made, left) => `已为 ${made} 个文本换行${left ? `；${left} 个放不下，保持原样` : ''}`,
      boxWrapLeft: (label, words) => `${label}：无法换行：${words}`,
      boxFits: (label) => `${label} 放得进框`,
      boxLeftTitle: (n) => `${n} 个文本保持原样`,
      boxTerms: '术语：',
      boxTermOpen: (term) => `${term}（尚无译法）`,
      boxCheckFilter: (name) => `检查：${name}`,
      boxCheckWarning: (name, words) => `${name}：${words}`,
      boxFileRefused: (name, error) => `未采用 ${name}：${error}`,
    },
  };

  let language = 'en';

  // The language the browser asks for, among the two.
  function fromBrowser() {
    const asked = navigator.languages && navigator.languages.length
      ? navigator.languages : [navigator.language || 'en'];
    for (const tag of asked) {
      const t = String(tag).toLowerCase();
      if (t.startsWith('zh')) return 'zh-CN';
      if (t.startsWith('en')) return 'en';
    }
    return 'en';
  }

  // A word, or a sentence made of its arguments.
  function t(key, ...args) {
    const w = words[language][key] ?? words.en[key];
    return typeof w === 'function' ? w(...args) : w;
  }

  // Sets the language and rewrites every element marked with data-i18n.
  function use(lang) {
    language = words[lang] ? lang : 'en';
    document.documentElement.lang = language;
    for (const el of document.querySelectorAll('[data-i18n]')) {
      el.textContent = t(el.dataset.i18n);
    }
    for (const [el, [key, args]] of made) el.textContent = t(key, ...args);
  }

  // Gives `el` the sentence `key` makes of `args`, now and in every
  // language chosen after.
  const made = new Map();
  function label(el, key, ...args) {
    made.set(el, [key, args]);
    el.textContent = t(key, ...args);
  }

  return { t, use, label, fromBrowser, get language() { return language; } };
})();
