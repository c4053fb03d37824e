import { useTranslate } from '../../foundations/i18n';
import { Icon } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { IconButton } from './IconButton';

/** Title search with its match count and stepping; a step centres the canvas on the match. */
export function SearchBox() {
  const t = useTranslate();
  const query = useMapStore((s) => s.searchQuery);
  const matches = useMapStore((s) => s.searchMatchIds.length);
  const active = useMapStore((s) => s.activeSearchIdx);
  const s = () => useMapStore.getState();
  const hasQuery = query.trim() !== '';

  return (
    <div className="bar-group bar-search" style={{ marginLeft: 'auto' }}>
      <span className="bar-search-icon" style={{ display: 'inline-flex' }}>
        <Icon name="search" size={14} />
      </span>
      <input
        type="text"
        data-testid="title-search-input"
        aria-label={t('plan.searchLabel')}
        placeholder={t('plan.searchPlaceholder')}
        value={query}
        onChange={(event) => s().setSearchQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            s().stepSearch(1);
          } else if (event.key === 'Escape') {
            event.preventDefault();
            s().setSearchQuery('');
          }
        }}
        style={{ width: 180, flex: '0 1 180px', minWidth: 72, height: 28, fontSize: 13 }}
      />
      <span data-testid="title-search-aux" className="bar-group" style={{ display: hasQuery ? 'flex' : 'none' }}>
        <span data-testid="title-search-count" style={{ fontSize: 12, color: 'var(--text-muted)', fontVariantNumeric: 'tabular-nums' }}>
          {matches > 0 ? `${active + 1}/${matches}` : '0'}
        </span>
        {([
          ['search-prev', 'arrowUp', 'plan.searchPrevTitle', -1],
          ['search-next', 'arrowDown', 'plan.searchNextTitle', 1],
        ] as const).map(([testId, icon, titleKey, step]) => (
          <IconButton
            key={testId}
            testId={testId}
            icon={icon}
            label={t(titleKey)}
            style={{ display: matches > 0 ? undefined : 'none' }}
            onClick={() => s().stepSearch(step)}
          />
        ))}
      </span>
    </div>
  );
}
