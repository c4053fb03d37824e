import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { messageCatalogue, namespaceTables } from './index';
import type { Message } from './types';

// Namespaces in catalogue order with the number of keys each must hold.
const NAMESPACE_SIZES: ReadonlyArray<readonly [string, number]> = [
  ['nav', 6],
  ['lang', 3],
  ['maps', 19],
  ['plan', 256],
  ['cosmo', 90],
  ['writing', 67],
  ['research', 115],
  ['media', 60],
  ['assistant', 170],
  ['settings', 61],
  ['sync', 66],
  ['home', 18],
  ['feedback', 17],
  ['errors', 5],
  ['update', 9],
  ['theme', 5],
  ['download', 2],
];

// Every key whose message is a plural pair; all others are plain texts.
const PLURAL_KEYS = [
  'maps.nodeCount',
  'plan.statusNodes',
  'plan.statusConnections',
  'plan.closeWithProposalsMessage',
  'plan.closeWithPlanMessage',
  'plan.closeWithPlanNote',
  'plan.undoLabel.groupDiscovery',
  'plan.undoLabel.moveNodes',
  'plan.discoveryCreated',
  'plan.tidyApplied',
  'plan.undoLabel.applyPlan',
  'plan.planApplied',
  'plan.planSkippedCount',
  'plan.planRestoreFailed',
  'plan.planSkip.unconfirmed',
  'plan.planSkip.unconfirmedContent',
  'plan.planSkip.missingDependency',
  'plan.planSkip.nodeMissing',
  'plan.planSkip.nodeDeleted',
  'plan.planSkip.alreadyPresent',
  'plan.planSkip.noChange',
  'plan.planSkip.cycle',
  'plan.planSkip.root',
  'plan.planSkip.selfLink',
  'plan.planLoss.children',
  'plan.planLoss.links',
  'plan.missingMedia',
  'plan.missingCitations',
  'writing.nodeCount',
  'writing.citationCount',
  'research.sourceCitations',
  'research.deleteWarnCitations',
  'research.deletedCascade',
  'research.prunePreviewResult',
  'research.pruned',
  'assistant.plan.title.ready',
  'assistant.plan.title.applied',
  'assistant.plan.count.node',
  'assistant.plan.count.move',
  'assistant.plan.count.rename',
  'assistant.plan.count.content',
  'assistant.plan.count.link',
  'assistant.plan.count.delete',
  'assistant.plan.apply',
  'assistant.plan.appliedCount',
  'assistant.plan.skippedCount',
  'assistant.plan.invalid',
  'assistant.planPreview.count',
];

type Form = 'text' | 'one' | 'other';

function forms(message: Message): Array<[Form, string]> {
  return typeof message === 'string'
    ? [['text', message]]
    : [
        ['one', message.one],
        ['other', message.other],
      ];
}

function placeholders(text: string): string[] {
  return [...new Set([...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]))].sort();
}

const it_ = messageCatalogue.it;
const en = messageCatalogue.en;
const allKeys = [...new Set([...Object.keys(it_), ...Object.keys(en)])];

describe('catalogue shape', () => {
  it('merges the namespace tables in catalogue order', () => {
    expect(namespaceTables.map(([name]) => name)).toEqual(NAMESPACE_SIZES.map(([name]) => name));
  });

  it.each(NAMESPACE_SIZES)('namespace %s holds exactly %i keys in each language, all its own', (name, size) => {
    const table = namespaceTables.find(([n]) => n === name)?.[1];
    expect(table).toBeDefined();
    for (const language of ['it', 'en'] as const) {
      const keys = Object.keys(table![language]);
      expect(keys.filter((key) => !key.startsWith(`${name}.`)), `${language}: keys outside ${name}`).toEqual([]);
      expect(keys.length, `${language}: key count of ${name}`).toBe(size);
    }
  });

  it('holds the keys of its namespaces and no other, none shadowed by another namespace', () => {
    const total = NAMESPACE_SIZES.reduce((sum, [, size]) => sum + size, 0);
    for (const language of ['it', 'en'] as const) {
      expect(Object.keys(messageCatalogue[language]).length).toBe(total);
    }
  });

  it('has the same keys in both languages', () => {
    expect(Object.keys(it_).filter((key) => !(key in en)), 'only in Italian').toEqual([]);
    expect(Object.keys(en).filter((key) => !(key in it_)), 'only in English').toEqual([]);
  });

  it('has plural pairs exactly for the counted keys, in both languages', () => {
    for (const language of ['it', 'en'] as const) {
      const plural = Object.entries(messageCatalogue[language])
        .filter(([, message]) => typeof message !== 'string')
        .map(([key]) => key)
        .sort();
      expect(plural, language).toEqual([...PLURAL_KEYS].sort());
    }
  });
});

describe('catalogue texts', () => {
  const problems = (check: (key: string) => string[]) => allKeys.flatMap(check);

  it('has no empty text and no malformed braces', () => {
    expect(
      problems((key) =>
        (['it', 'en'] as const).flatMap((language) => {
          const message = messageCatalogue[language][key];
          if (message === undefined) return [];
          if (typeof message !== 'string' && (typeof message !== 'object' || message === null)) {
            return [`${language} ${key}: not a message`];
          }
          return forms(message).flatMap(([form, text]) => {
            if (typeof text !== 'string' || text.trim() === '') return [`${language} ${key} (${form}): empty`];
            const stray = text.replace(/\{[A-Za-z0-9_]+\}/g, '');
            return /[{}]/.test(stray) ? [`${language} ${key} (${form}): stray brace in ${JSON.stringify(text)}`] : [];
          });
        }),
      ),
    ).toEqual([]);
  });

  it('uses the same placeholders in both languages, form by form', () => {
    expect(
      problems((key) => {
        const a = it_[key];
        const b = en[key];
        if (a === undefined || b === undefined || typeof a !== typeof b) return [];
        const fa = new Map(forms(a));
        return forms(b).flatMap(([form, text]) => {
          const left = placeholders(fa.get(form) ?? '').join(',');
          const right = placeholders(text).join(',');
          return left === right ? [] : [`${key} (${form}): it {${left}} / en {${right}}`];
        });
      }),
    ).toEqual([]);
  });
});

// --- keys used by the page code --------------------------------------------------------------

const here = dirname(fileURLToPath(import.meta.url));
const srcRoot = join(here, '..', '..', '..');

function sourceFiles(dir: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(dir)) {
    const path = join(dir, entry);
    if (statSync(path).isDirectory()) {
      if (entry === 'node_modules' || path === here) continue;
      out.push(...sourceFiles(path));
    } else if (/\.(ts|tsx)$/.test(entry) && !/\.(test|spec)\.tsx?$/.test(entry)) {
      out.push(path);
    }
  }
  return out;
}

// translate('key'), t("key"), t(`key`) — a whole literal key as the first argument.
const LITERAL_CALL = /\b(?:translate|t)\(\s*(['"`])([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.-]+)\1\s*[,)]/g;
// t(`plan.qualifier.${q}.chip`) or t('home.step' + n + '.title') — a key built from a fixed prefix.
const PREFIX_CALLS = [
  /\b(?:translate|t)\(\s*`([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.-]*)\$\{/g,
  /\b(?:translate|t)\(\s*(?:'|")([a-z][A-Za-z0-9]*\.[A-Za-z0-9_.-]*)(?:'|")\s*\+/g,
];

describe('keys used by the page', () => {
  const files = sourceFiles(srcRoot);
  const uses = files.flatMap((file) => {
    const text = readFileSync(file, 'utf8');
    const where = relative(srcRoot, file).split(sep).join('/');
    return [
      ...[...text.matchAll(LITERAL_CALL)].map((m) => ({ where, key: m[2], prefix: false })),
      ...PREFIX_CALLS.flatMap((re) => [...text.matchAll(re)].map((m) => ({ where, key: m[1], prefix: true }))),
    ];
  });

  it('finds the page sources to check', () => {
    expect(files.length).toBeGreaterThan(0);
  });

  it('has every literal key the page translates', () => {
    expect(
      uses.filter((use) => !use.prefix && !(use.key in it_ && use.key in en)).map((u) => `${u.where}: ${u.key}`),
    ).toEqual([]);
  });

  it('has keys under every fixed prefix from which the page builds a key', () => {
    expect(
      uses.filter((use) => use.prefix && !allKeys.some((key) => key.startsWith(use.key))).map((u) => `${u.where}: ${u.key}…`),
    ).toEqual([]);
  });
});
