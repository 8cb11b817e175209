            
      function initialize()            
         {            
         fire=FALSE;
         }            
// release button == fire     
      function isactive_in(val)            
         {            
         if ((!val) && old_isactive) 
            fire=TRUE;
         else 
            fire=FALSE;           
         old_isactive=val;           
         }            
      