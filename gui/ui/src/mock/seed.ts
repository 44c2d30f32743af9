// The sample vault the preview starts with, built relative to the load time.
import { makeVersion, type MockFile, type MockVault } from './model';

const DOCS = 'home/you/Documents';

interface Step {
  ago: number; // seconds before now
  src: string;
  note?: string;
  name?: string;
  hidden?: boolean;
}

/** A file whose text grows by one line per version. */
function growingFile(key: string, title: string, lines: string[], steps: Step[], now: number): MockFile {
  const file: MockFile = { key, deleted: false, disk: null, versions: [] };
  let text = `# ${title}\n`;
  steps.forEach((s, i) => {
    text += (lines[i] ?? `第 ${i + 1} 行`) + '\n';
    const v = makeVersion(file, text, now - s.ago, s.src, s.note ?? null);
    v.name = s.name ?? null;
    v.hidden = s.hidden ?? false;
    file.versions.push(v);
  });
  file.disk = text;
  return file;
}

export function seedVault(nowMs: number = Date.now()): MockVault {
  const now = Math.floor(nowMs / 1000);
  const day = 86400;
  const weekly = growingFile(
    `${DOCS}/work/周报.md`,
    '本周工作',
    ['- 整理需求清单', '- 完成接口设计', '- 评审数据模型', '- 修复导出问题', '- 补充测试用例', '- 准备下周计划'],
    [
      { ago: 9 * day, src: 'manual' },
      { ago: 6 * day, src: 'vantrel-edit' },
      { ago: 4 * day, src: 'external', note: '从邮件里补了两条' },
      { ago: 2 * day, src: 'scan' },
      { ago: 5 * 3600, src: 'vantrel-edit' },
      { ago: 12 * 60, src: 'manual' },
    ],
    now,
  );
  const meeting = growingFile(
    `${DOCS}/notes/会议记录.md`,
    '周一例会',
    ['参会:产品、研发、测试', '结论:下周发布候选版', '待办:更新用户手册', '补充:发布窗口改到周四'],
    [
      { ago: 7 * day, src: 'manual' },
      { ago: 5 * day, src: 'vantrel-edit', name: '定稿', note: '会后确认的版本' },
      { ago: 3 * day, src: 'external' },
      { ago: 1 * day, src: 'vantrel-edit', hidden: true },
    ],
    now,
  );
  const proposal = growingFile(
    `${DOCS}/proposal.md`,
    'Proposal',
    ['Goal: one place for every draft.', 'Scope: notes and reports.', 'Plan: two weeks.', 'Risk: none known.', 'Owner: you.'],
    [
      { ago: 3 * day, src: 'manual' },
      { ago: 40 * 60 + 100, src: 'vantrel-edit' },
      { ago: 40 * 60 + 70, src: 'vantrel-edit' },
      { ago: 40 * 60 + 35, src: 'vantrel-edit' },
      { ago: 40 * 60, src: 'vantrel-pre-save' },
    ],
    now,
  );
  const draft = growingFile(
    `${DOCS}/old/草稿.md`,
    '草稿',
    ['一些想法', '后来删掉了'],
    [
      { ago: 20 * day, src: 'manual' },
      { ago: 15 * day, src: 'external' },
    ],
    now,
  );
  draft.disk = null;
  draft.deleted = true;
  return {
    initialized: true,
    daemonRunning: false,
    autostartEnabled: false,
    watchDirs: [`/${DOCS}/notes`],
    updateStatus: 'upToDate',
    recordIntervalSec: 180,
    files: [weekly, meeting, proposal, draft],
  };
}
