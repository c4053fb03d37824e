import { useTranslate } from '../i18n';
import { THEMES, themeStore, type ThemeId } from '../theme';

export interface ThemeSelectProps {
  testId?: string;
}

const THEME_LABEL_KEYS: Record<ThemeId, string> = { scuro: 'theme.dark', chiaro: 'theme.light' };

export function ThemeSelect({ testId = 'theme-select' }: ThemeSelectProps) {
  const t = useTranslate();
  const theme = themeStore((state) => state.theme);
  const setTheme = themeStore((state) => state.setTheme);
  return (
    <select
      className="lang-select"
      data-testid={testId}
      aria-label={t('theme.aria')}
      title={t('theme.title')}
      value={theme}
      onChange={(event) => {
        const value = event.target.value;
        if (value === 'scuro' || value === 'chiaro') setTheme(value);
      }}
    >
      {THEMES.map((id) => (
        <option key={id} value={id}>
          {t(THEME_LABEL_KEYS[id])}
        </option>
      ))}
    </select>
  );
}
