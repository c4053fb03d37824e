// The provider and model pickers' data: loaded on mount and on every retry,
// with any reply that a newer request or another provider made stale dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { translate } from '../../foundations/i18n';
import { fetchChatModels, fetchProviders, webSearchAvailable } from '../../foundations/aiProviders';
import type { AiProvider } from '../qaClient';
import { chooseProvider, usableProviders } from './panelLogic';

export interface ProvidersState {
  providers: AiProvider[];
  providerId: string | null;
  models: string[];
  model: string | null;
  providersError: string | null;
  modelsError: string | null;
  providersLoading: boolean;
  modelsLoading: boolean;
  /** The provider whose models the list holds. */
  modelsFor: string | null;
  webAvailable: boolean | null;
  setProviderId(id: string): void;
  setModel(model: string): void;
  reload(): void;
}

export function useProviders(): ProvidersState {
  const [providers, setProviders] = useState<AiProvider[]>([]);
  const [providerId, setProviderId] = useState<string | null>(null);
  const [models, setModels] = useState<string[]>([]);
  const [model, setModel] = useState<string | null>(null);
  const [providersError, setProvidersError] = useState<string | null>(null);
  const [modelsError, setModelsError] = useState<string | null>(null);
  const [providersLoading, setProvidersLoading] = useState(true);
  const [modelsLoading, setModelsLoading] = useState(false);
  const [modelsFor, setModelsFor] = useState<string | null>(null);
  const [webAvailable, setWebAvailable] = useState<boolean | null>(null);
  const [modelsTick, setModelsTick] = useState(0);
  const providersRequest = useRef(0);
  const chosen = useRef<string | null>(null);
  chosen.current = providerId;

  const loadProviders = useCallback(() => {
    const request = ++providersRequest.current;
    setProvidersLoading(true);
    fetchProviders()
      .then((list) => {
        if (request !== providersRequest.current) return;
        const usable = usableProviders(list);
        setProviders(usable);
        setProvidersError(null);
        setProviderId(chooseProvider(usable, chosen.current));
      })
      .catch(() => {
        if (request === providersRequest.current) setProvidersError(translate('assistant.providersError'));
      })
      .finally(() => {
        if (request === providersRequest.current) setProvidersLoading(false);
      });
  }, []);

  useEffect(() => {
    loadProviders();
    let live = true;
    void webSearchAvailable().then((available) => live && setWebAvailable(available));
    return () => {
      live = false;
      providersRequest.current++;
    };
  }, [loadProviders]);

  useEffect(() => {
    setModels([]);
    setModel(null);
    setModelsError(null);
    if (!providerId) {
      setModelsLoading(false);
      return;
    }
    setModelsLoading(true);
    let live = true;
    fetchChatModels(providerId)
      .then((list) => {
        if (!live || chosen.current !== providerId) return;
        setModels(list);
        setModel(list[0] ?? null);
        setModelsFor(providerId);
        setModelsError(list.length === 0 ? translate('assistant.modelsEmpty') : null);
      })
      .catch(() => {
        if (!live || chosen.current !== providerId) return;
        setModelsFor(providerId);
        setModelsError(translate('assistant.modelsError'));
      })
      .finally(() => {
        if (live) setModelsLoading(false);
      });
    return () => {
      live = false;
    };
  }, [providerId, modelsTick]);

  const reload = useCallback(() => {
    loadProviders();
    setModelsTick((n) => n + 1);
  }, [loadProviders]);

  return {
    providers,
    providerId,
    models,
    model,
    providersError,
    modelsError,
    providersLoading,
    modelsLoading,
    modelsFor,
    webAvailable,
    setProviderId,
    setModel,
    reload,
  };
}
