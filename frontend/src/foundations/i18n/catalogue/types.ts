export type LanguageCode = 'it' | 'en';

/** A text, or a plural pair chosen by whether `count` is exactly 1. */
export type Message = string | { one: string; other: string };

export type MessageTable = Record<string, Message>;

/** One namespace's texts in both languages. */
export interface NamespaceTexts {
  it: MessageTable;
  en: MessageTable;
}
