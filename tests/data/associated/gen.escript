#!/usr/bin/env escript
%% gen.escript MODULE VALUES OUT: encodes each entry of VALUES with the module
%% compiled for BER, PER ALIGNED and PER UNALIGNED and prints
%% "Name BerHex AlignedHex UnalignedHex" lines into OUT. An entry is
%% {Name, Type, Value}, encoded alike by the three, or
%% {Name, BerType, BerValue, PerType, PerValue}, whose BER octets come from
%% the first pair and whose PER octets from the second.
main([Mod, Vals, Out]) ->
    {ok, Vs} = file:consult(Vals),
    Pick = fun(_, {N, T, V}) -> {N, T, V};
              ("ber", {N, T, V, _, _}) -> {N, T, V};
              (_, {N, _, _, T, V}) -> {N, T, V}
           end,
    Hex = fun(Backend) ->
        Dir = "/tmp/assocgen_" ++ Backend,
        ok = filelib:ensure_path(Dir),
        {ok, _} = file:copy(Mod ++ ".asn", filename:join(Dir, Mod ++ ".asn")),
        ok = asn1ct:compile(filename:join(Dir, Mod), [list_to_atom(Backend), {outdir, Dir}]),
        code:add_patha(Dir),
        M = list_to_atom(Mod),
        code:purge(M), code:delete(M),
        {module, M} = code:load_abs(filename:join(Dir, Mod)),
        R = [case catch M:encode(T, V) of
                 {ok, B} -> binary:encode_hex(B);
                 Err -> io:format(standard_error, "~s ~s: ~p~n", [Backend, N, Err]), <<"error">>
             end || {N, T, V} <- [Pick(Backend, E) || E <- Vs]],
        code:purge(M), code:delete(M),
        R
    end,
    B = Hex("ber"), A = Hex("per"), U = Hex("uper"),
    Lines = [io_lib:format("~s ~s ~s ~s~n", [element(1, E), HB, HA, HU])
             || {{E, HB}, {HA, HU}} <- lists:zip(lists:zip(Vs, B), lists:zip(A, U))],
    ok = file:write_file(Out, Lines).
