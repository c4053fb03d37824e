import { useEffect, useState } from 'react';
import { useTranslate } from '../foundations/i18n';
import { loadMapsWithFirstRunSeed } from '../map/clients';

export interface HomePageProps {
  onOpenMaps: () => void;
}

const STEPS = [1, 2, 3, 4] as const;

export function HomePage({ onOpenMaps }: HomePageProps) {
  const t = useTranslate();
  // Until the listing answers (or when it fails) the workspace counts as not empty: "resume", no onboarding.
  // The example maps of the first run are not the user's work, so a workspace holding only them is empty.
  const [empty, setEmpty] = useState(false);

  useEffect(() => {
    let active = true;
    loadMapsWithFirstRunSeed().then(
      (maps) => {
        if (active) setEmpty(maps.every((m) => m.example === true));
      },
      () => {
        if (active) setEmpty(false);
      },
    );
    return () => {
      active = false;
    };
  }, []);

  return (
    <section data-testid="home-page" className="home">
      <div className="home-sky" aria-hidden="true">
        <div className="home-nebula" />
        <div className="home-nebula home-nebula-b" />
        <div className="home-orbit">
          <div className="home-orbit-planet" />
        </div>
        <div className="home-stars home-stars-a" />
        <div className="home-stars home-stars-b" />
        <div className="home-stars home-stars-c" />
      </div>
      <div className="home-hero">
        <div className="home-eyebrow">{t('home.eyebrow')}</div>
        <h2 className="home-title">
          {t('home.hero.title1Pre')}
          <span className="home-title-accent">{t('home.hero.title1Accent')}</span>
          {t('home.hero.title1Tail')}
          <br />
          {t('home.hero.title2Pre')}
          <span className="home-title-accent">{t('home.hero.title2Accent')}</span>
          {t('home.hero.title2Tail')}
        </h2>
        <p className="home-sub">{t('home.sub')}</p>
        <button type="button" data-testid="home-cta-maps" className="btn-primary home-cta" onClick={onOpenMaps}>
          {empty ? t('home.cta.empty') : t('home.cta.resume')}
        </button>
      </div>
      {empty && (
        <div data-testid="home-onboarding" className="home-steps">
          {STEPS.map((n, index) => (
            <div key={n} data-testid={'home-step-' + n} className="home-step" style={{ animationDelay: 350 + 130 * index + 'ms' }}>
              <span className="home-step-num">{n}</span>
              <h3 className="home-step-title">{t('home.step' + n + '.title')}</h3>
              <p className="home-step-text">{t('home.step' + n + '.text')}</p>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
