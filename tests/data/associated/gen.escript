#!/usr/bin/env escript
%% gen.escript MODULE VALUES OUT: encodes each {Name, Type, Value} of VALUES with
%% the module compiled for BER, PER ALIGNED and PER UNALIGNED and prints
%% "Name BerHex AlignedHex UnalignedHex" lines into OUT.
main([Mod, Vals, Out]) ->
    {ok, Vs} = file:consult(Vals),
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
             end || {N, T, V} <- Vs],
        code:purge(M), code:delete(M),
        R
    end,
    B = Hex("ber"), A = Hex("per"), U = Hex("uper"),
    Lines = [io_lib:format("~s ~s ~s ~s~n", [N, HB, HA, HU])
             || {{{N, _, _}, HB}, {HA, HU}} <- lists:zip(lists:zip(Vs, B), lists:zip(A, U))],
    ok = file:write_file(Out, Lines).
