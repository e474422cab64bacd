// Preact bindings of the query cache: the client's context and the two observer hooks. Each hook
// keeps one observer per query key: an observer moved to a new key answers with the old key's
// result until its effect runs, which drew a frame of the previous search's page (an empty page
// read as "no results").
import {
  hashKey,
  InfiniteQueryObserver,
  QueryObserver,
  type DefaultError,
  type InfiniteData,
  type InfiniteQueryObserverOptions,
  type InfiniteQueryObserverResult,
  type QueryClient,
  type QueryKey,
  type QueryObserverOptions,
  type QueryObserverResult,
} from "@tanstack/query-core";
import { createContext } from "preact";
import { useCallback, useContext, useEffect, useMemo, useSyncExternalStore } from "preact/compat";

export const QueryClientContext = createContext<QueryClient | null>(null);

export function useQueryClient(): QueryClient {
  const client = useContext(QueryClientContext);
  if (!client) throw new Error("useQueryClient outside a QueryClientContext provider");
  return client;
}

function useObserver<R>(
  observer: { subscribe(listener: () => void): () => void; getCurrentResult(): R },
): R {
  const subscribe = useCallback(
    (onChange: () => void) => observer.subscribe(onChange),
    [observer],
  );
  return useSyncExternalStore(subscribe, () => observer.getCurrentResult());
}

export function useQuery<TData, TKey extends QueryKey>(
  options: QueryObserverOptions<TData, DefaultError, TData, TData, TKey>,
): QueryObserverResult<TData> {
  const client = useQueryClient();
  const key = hashKey(options.queryKey);
  const observer = useMemo(() => new QueryObserver(client, options), [client, key]);
  useEffect(() => observer.setOptions(options), [observer, options]);
  return useObserver(observer);
}

export function useInfiniteQuery<TPage, TKey extends QueryKey, TParam>(
  options: InfiniteQueryObserverOptions<
    TPage,
    DefaultError,
    InfiniteData<TPage, TParam>,
    TKey,
    TParam
  >,
): InfiniteQueryObserverResult<InfiniteData<TPage, TParam>> {
  const client = useQueryClient();
  const key = hashKey(options.queryKey);
  const observer = useMemo(() => new InfiniteQueryObserver(client, options), [client, key]);
  useEffect(() => observer.setOptions(options), [observer, options]);
  return useObserver(observer);
}
