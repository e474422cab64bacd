// Preact bindings of the query cache: the client's context and the two observer hooks. A hook's
// observer takes a new query key in the render that brings it: moved only by its effect, it
// answered that render with the old key's result, which drew a frame of the previous search's page
// (an empty page read as "no results"). Other option changes follow in the effect.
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
import { useCallback, useContext, useEffect, useState, useSyncExternalStore } from "preact/compat";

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

/** Gives the observer options with another key at once; its listeners hear of it asynchronously,
 *  as of any change, so nothing renders inside this render. */
function followKey<O extends { queryKey: QueryKey }>(
  observer: { options: { queryKey: QueryKey }; setOptions(options: O): void },
  options: O,
): void {
  if (hashKey(observer.options.queryKey) !== hashKey(options.queryKey)) observer.setOptions(options);
}

export function useQuery<TData, TKey extends QueryKey>(
  options: QueryObserverOptions<TData, DefaultError, TData, TData, TKey>,
): QueryObserverResult<TData> {
  const client = useQueryClient();
  const [observer] = useState(() => new QueryObserver(client, options));
  followKey(observer, options);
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
  const [observer] = useState(() => new InfiniteQueryObserver(client, options));
  followKey(observer, options);
  useEffect(() => observer.setOptions(options), [observer, options]);
  return useObserver(observer);
}
