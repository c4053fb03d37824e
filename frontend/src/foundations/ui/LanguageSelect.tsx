import { LANGUAGES, LANGUAGE_LABELS, isLanguageCode, languageStore, useTranslate } from '../i18n';

export interface LanguageSelectProps {
  testId?: string;
}

export function LanguageSelect({ testId = 'lang-select' }: LanguageSelectProps) {
  const t = useTranslate();
  const lang = languageStore((state) => state.lang);
  const setLang = languageStore((state) => state.setLang);
  return (
    <select
      className="lang-select"
      data-testid={testId}
      aria-label={t('lang.aria')}
      value={lang}
      onChange={(event) => {
        if (isLanguageCode(event.target.value)) setLang(event.target.value);
      }}
    >
      {LANGUAGES.map((code) => (
        <option key={code} value={code}>
          {LANGUAGE_LABELS[code]}
        </option>
      ))}
    </select>
  );
}
